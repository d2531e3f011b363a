#include <vector>

#include "compliance/integrity.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace tarv {
namespace {

constexpr size_t kHashPiece = 1048576;

bool SamePath(const std::vector<IntegrityEntry>& entries, const std::string& path) {
  for (const IntegrityEntry& entry : entries) {
    if (EqualsIgnoringAsciiCase(entry.path, path)) return true;
  }
  return false;
}

// Checks one sealed file against its seal; the counts and the dirty flag
// follow the state table of the register.
void CheckEntry(IntegrityEntry& entry, int64_t now, IntegrityCounts& counts, bool& dirty) {
  entry.checked = now;
  platform::FileInfo info;
  if (!platform::GetFileInfo(entry.path, info) || info.isDirectory) {
    ++counts.missing;
    if (entry.state != "missing") {
      entry.state = "missing";
      dirty = true;
    }
    return;
  }
  ++counts.present;
  // A file of another size is not hashed: growing logs cost one query.
  const std::string now256 = info.size == entry.bytes ? Sha256File(entry.path) : std::string();
  if (!now256.empty() && now256 == entry.sha256) {
    if (entry.state == "missing") {
      entry.state = "ok";
      dirty = true;
    }
    return;
  }
  ++counts.changed;
  if (entry.state != "changed") {
    entry.was = entry.sha256;
    entry.state = "changed";
    dirty = true;
  }
}

}  // namespace

std::string HexDigest(const platform::Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(digest.size() * 2);
  for (uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::string Sha256File(const std::string& path) {
  platform::InputFile file;
  if (!file.Open(path)) return {};
  file.AdviseSequential();
  platform::Sha256Hasher hasher;
  std::vector<char> buffer(kHashPiece);
  uint64_t offset = 0;
  for (;;) {
    const int64_t got = file.ReadAt(offset, buffer.data(), buffer.size());
    if (got < 0) return {};
    if (got == 0) break;
    if (!hasher.Add(buffer.data(), static_cast<size_t>(got))) return {};
    offset += static_cast<uint64_t>(got);
  }
  platform::Sha256Digest digest{};
  if (!hasher.Finish(digest)) return {};
  return HexDigest(digest);
}

IntegrityCounts IntegrityRound(const std::string& store, const std::vector<IntegrityCandidate>& candidates) {
  std::vector<IntegrityEntry> entries;
  LoadIntegrity(store, entries);
  const int64_t now = platform::NowUnix();
  IntegrityCounts counts;
  bool dirty = false;
  for (IntegrityEntry& entry : entries) CheckEntry(entry, now, counts, dirty);
  for (const IntegrityCandidate& candidate : candidates) {
    if (SamePath(entries, candidate.path)) continue;
    platform::FileInfo info;
    if (!platform::GetFileInfo(candidate.path, info) || !info.isRegular) continue;
    if (now - info.modifiedUnix < kIntegrityIdleSeconds) continue;
    std::string sha256 = Sha256File(candidate.path);
    if (sha256.empty()) continue;
    IntegrityEntry entry;
    entry.path = candidate.path;
    entry.site = candidate.site;
    entry.bytes = info.size;
    entry.modified = info.modifiedUnix;
    entry.sha256 = std::move(sha256);
    entry.sealed = entry.checked = now;
    entry.state = "ok";
    entries.push_back(std::move(entry));
    ++counts.sealed;
    dirty = true;
  }
  if (dirty || counts.present != 0 || counts.missing != 0) {
    std::string error;
    SaveIntegrity(store, entries, error);  // a failed save loses only this round's changes
  }
  return counts;
}

}  // namespace tarv
