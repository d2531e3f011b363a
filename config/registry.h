#pragma once

// The settings key and the program data folder. The settings key is a
// file-backed stand-in: one JSON file of typed values per root, read whole on
// every access (so another process's change counts at the next read) and
// replaced atomically under a lock on every write. A key file that exists but
// cannot be parsed reads as empty and is never overwritten.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

enum class SettingsRoot { LocalMachine, CurrentUser };

// The current user's key when TARV_SETTINGS_HKCU exists (whatever its value),
// else the machine's; decided once per process.
SettingsRoot SettingsRootKey();

// The file that holds the values of the settings key: below the data folder
// for the machine, below the user's settings folder for the current user.
std::string SettingsKeyFile();

// True when this process may write the settings key; the key is created when
// it does not exist yet.
bool CanWriteSettings();

// The largest settings key file or keys.json that is read: both hold a few
// kilobytes, and a larger one is taken for damaged rather than loaded.
inline constexpr uint64_t kMostSettingsFileBytes = 16777216;

// True when the key file exists but cannot be read or parsed: readers see the
// defaults, and every write is refused so that no value in it is lost.
bool SettingsKeyDamaged();
// Which process holds the settings key's lock, as a sentence; "" when none
// holds it now.
std::string SettingsLockHolder();

// Readers never fail: a missing key or value, or one of another type or size,
// gives the empty text, the empty list, 0 or the fallback.
std::string ReadRegString(std::string_view name);
int ReadRegPort(std::string_view name);
int ReadRegDword(std::string_view name, int fallback);
std::vector<std::string> ReadRegMultiString(std::string_view name);
bool RegValueExists(std::string_view name);

bool WriteRegString(std::string_view name, const std::string& value);
bool WriteRegDword(std::string_view name, uint32_t value);
bool WriteRegMultiString(std::string_view name, const std::vector<std::string>& values);
// A value or key that is not there counts as deleted.
bool DeleteRegValue(std::string_view name);

// 20 characters from the 31-letter alphabet without look-alikes, from the
// system's random source; empty when no random bytes are available.
std::string GenerateKey();

// The program data folder, or its subfolder `sub`, created when missing;
// empty when a folder cannot be created.
std::string DataFolder(std::string_view sub = {});

}  // namespace tarv
