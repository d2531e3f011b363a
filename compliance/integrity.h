#pragma once

// The integrity register of a store: every log file that stopped changing is
// sealed once with the SHA-256 of its content, and every later agent round
// checks it again.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/entry_points.h"
#include "platform/crypto/sha256.h"

namespace tarv {

// One step of a seal: the bytes and digest sealed, and when.
struct SealStep {
  uint64_t bytes = 0;
  std::string sha256;
  int64_t at = 0;
};

struct IntegrityEntry {
  std::string path;  // the key of the register; compared ignoring ASCII case
  std::string site;
  uint64_t bytes = 0;
  int64_t modified = 0;
  std::string sha256;  // 64 upper-case hexadecimal digits; never changed
  int64_t sealed = 0;
  int64_t checked = 0;
  // "ok", "changed", "missing" or "retired" (gone once older than the
  // store keeps a log: no alarm); empty counts as "ok"
  std::string state;
  std::string was;  // the seal, copied when the entry turned "changed"
  // The sealed bytes are the unpacked text of the gzip file at `path`: the
  // log was compressed after it was sealed.
  bool compressed = false;
  // Once the log grew after it was sealed: the first seal, then each growth
  // sealed, with its time; `bytes` and `sha256` are those of the last step.
  std::vector<SealStep> history;
  // The file's identity at its last good check: a sealed file that is
  // renamed (log rotation) is found again by it. 0 when not known.
  uint64_t device = 0;
  uint64_t inode = 0;
  // The SHA-256 of the first kSealHeadBytes sealed (all of them when fewer):
  // a file at the sealed path that no longer begins so is another file.
  // Empty for seals made before it was kept.
  std::string head;
};

using net::IntegrityCandidate;
using net::IntegrityCounts;

// The bytes a seal's head covers at most.
inline constexpr uint64_t kSealHeadBytes = 4096;

// A file written within this many seconds is not sealed yet.
inline constexpr int64_t kIntegrityIdleSeconds = 7200;

// TARV_INTEGRITY when set and not empty, else <store>/integrity.json; empty
// with neither.
std::string IntegrityPath(const std::string& store);
// Empties `entries` first; false (and empty) when the register is absent,
// unreadable or not of the written form.
bool LoadIntegrity(const std::string& store, std::vector<IntegrityEntry>& entries);
// The written form, exactly as SaveIntegrity writes it.
std::string IntegrityText(const std::vector<IntegrityEntry>& entries);
bool SaveIntegrity(const std::string& store, const std::vector<IntegrityEntry>& entries, std::string& error);

std::string HexDigest(const platform::Sha256Digest& digest);
// The SHA-256 of the whole file read in 1 MiB pieces; empty on any failure.
std::string Sha256File(const std::string& path);
// The SHA-256 of the file's first `prefix` bytes and of its first `length`
// bytes (prefix <= length), read once; false on any failure, a file shorter
// than length included.
bool Sha256FilePrefixes(const std::string& path, uint64_t prefix, uint64_t length, std::string& ofPrefix,
                        std::string& ofLength);
// The SHA-256 of a gzip file's unpacked bytes and how many there are; empty
// on any failure, a damaged file included.
std::string Sha256Unpacked(const std::string& path, uint64_t& unpacked);
// The size a gzip file's last member says it unpacks to (modulo 2^32), read
// from its trailer; false when the file cannot be read or is too short.
bool GzipTrailerSize(const std::string& path, uint32_t& size);

// Checks every sealed file, then seals the candidates that stopped changing.
// A sealed file that grew with its sealed bytes intact has its growth sealed
// and kept in its history. A sealed file compressed since (a gzip file in its
// folder or among the candidates whose unpacked bytes hash to the seal) is
// followed there. One gone that was last written more than keepDays ago
// (above 0) is retired, not missing. A register that exists but cannot be
// read is neither replaced nor sealed over: the round warns and leaves it as
// the evidence it is.
IntegrityCounts IntegrityRound(const std::string& store, const std::vector<IntegrityCandidate>& candidates,
                               int keepDays);

// {"file", "sealed", "changed", "missing", "retired", "files": [...]}
std::string IntegrityReport(const std::string& store);
// The same of entries the caller loaded already.
std::string IntegrityReport(const std::string& store, const std::vector<IntegrityEntry>& entries);
// How many of the entries are in the state ("changed", "missing").
uint64_t CountInState(const std::vector<IntegrityEntry>& entries, std::string_view state);

}  // namespace tarv
