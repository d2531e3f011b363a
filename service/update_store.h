#pragma once

// The memory between the installers' close step and their restart step: the
// workers to start again, the log of both steps and when they were written.
// One file, private to its owner in a private folder, checked before it is
// read; a store that fails the check reads as empty.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/file_lock.h"

namespace tarv::net {

struct UpdateStore {
  std::vector<std::string> workers;
  std::vector<std::string> log;
  std::optional<uint64_t> written;  // FILETIME of the last change
};

// The machine's store below the data folder, or the user's when
// TARV_UPDATE_HKCU is set and not empty.
std::string UpdateStoreFolder();

// Held around every read-extend-write, so that a close step and an instance
// that notes itself never lose each other's entry.
bool LockUpdateStore(platform::FileLock& lock);

UpdateStore ReadUpdateStore();
// Writes the store whole, with `Written` set to now.
bool WriteUpdateStore(UpdateStore store);
// Forgets the whole store.
void DeleteUpdateStore();

// The log of the last restart step, left for people to read.
bool WriteLastUpdate(const std::vector<std::string>& lines);

}  // namespace tarv::net
