#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "compliance/integrity.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "scan/path_text.h"

namespace tarv {
namespace {

// Whether a seal stands for the file at `path`: one that is missing or
// retired stands for a file that is no longer there, whatever holds the name.
bool SealedAtPath(const std::vector<IntegrityEntry>& entries, const std::string& path) {
  for (const IntegrityEntry& entry : entries) {
    if (entry.state != "missing" && entry.state != "retired" && EqualsIgnoringAsciiCase(entry.path, path)) {
      return true;
    }
  }
  return false;
}

uint64_t SealHeadLength(const IntegrityEntry& entry) {
  const uint64_t first = entry.history.empty() ? entry.bytes : entry.history.front().bytes;
  return std::min(first, kSealHeadBytes);
}

// Whether the file at `path` is another file than the sealed one: it no
// longer begins with the seal's head (rotation cut it short and wrote anew,
// or put another file under the name). Without a kept head, another
// identity tells it.
bool AnotherFile(const IntegrityEntry& entry, const std::string& path, bool sameFile) {
  if (entry.compressed || entry.head.empty()) return !sameFile;
  std::string head;
  std::string ignored;
  const uint64_t length = SealHeadLength(entry);
  return !Sha256FilePrefixes(path, length, length, head, ignored) || head != entry.head;
}

bool SameIdentity(const platform::FileInfo& info, const IntegrityEntry& entry) {
  return info.device == entry.device && info.inode == entry.inode;
}

enum class SealCheck { Same, Grown, Differs };

// The sealed bytes are compared wherever the file now ends: a log that grew
// after it was sealed keeps them intact, and `whole` is then the digest of
// all it holds now. A log compressed since holds them unpacked, whole.
SealCheck CompareWithSeal(const IntegrityEntry& entry, const std::string& path, uint64_t size,
                          std::string& whole) {
  if (entry.compressed) {
    uint64_t unpacked = 0;
    return Sha256Unpacked(path, unpacked) == entry.sha256 && unpacked == entry.bytes ? SealCheck::Same
                                                                                     : SealCheck::Differs;
  }
  std::string sealed;
  if (size < entry.bytes || !Sha256FilePrefixes(path, entry.bytes, size, sealed, whole) ||
      sealed != entry.sha256) {
    return SealCheck::Differs;
  }
  return size == entry.bytes ? SealCheck::Same : SealCheck::Grown;
}

using FoundFile = std::pair<std::string, platform::FileInfo>;

// The regular files of the entry's folder and of the round's candidates that
// `keep(path, info)` takes: where a rotation leaves a closed log.
template <typename Keep>
std::vector<FoundFile> FilesNear(const IntegrityEntry& entry, const std::vector<IntegrityCandidate>& candidates,
                                 Keep keep) {
  std::vector<FoundFile> found;
  const size_t slash = entry.path.find_last_of('/');
  if (slash != std::string::npos) {
    const std::string folder = entry.path.substr(0, slash);
    std::vector<platform::DirEntry> listed;
    if (platform::ListDirectory(folder.empty() ? "/" : folder, listed)) {
      for (const platform::DirEntry& item : listed) {
        std::string path = folder + "/" + item.name;
        if (item.info.isRegular && keep(path, item.info)) found.emplace_back(std::move(path), item.info);
      }
    }
  }
  for (const IntegrityCandidate& candidate : candidates) {
    platform::FileInfo info;
    if (platform::GetFileInfo(candidate.path, info) && info.isRegular && keep(candidate.path, info)) {
      found.emplace_back(candidate.path, info);
    }
  }
  return found;
}

// The file that holds the sealed bytes under another name: a rotation renames
// closed logs. It is looked for by identity in the old folder and among the
// round's candidates, and taken only when it still holds the sealed bytes,
// since a deleted file's identity may be given to a new one.
bool FindMoved(const IntegrityEntry& entry, const std::vector<IntegrityCandidate>& candidates,
               std::string& path, platform::FileInfo& info) {
  const auto sameFile = [&](const std::string&, const platform::FileInfo& found) {
    return SameIdentity(found, entry);
  };
  for (const auto& [foundPath, foundInfo] : FilesNear(entry, candidates, sameFile)) {
    std::string whole;
    if (CompareWithSeal(entry, foundPath, foundInfo.size, whole) == SealCheck::Differs) continue;
    path = foundPath;
    info = foundInfo;
    return true;
  }
  return false;
}

// The gzip file that holds the sealed bytes, unpacked: a rotation compressed
// the closed log (mv then gzip, or in one step). Looked for in the entry's
// folder and among the round's candidates; only files whose trailer gives
// the sealed length are unpacked.
bool FindCompressed(const IntegrityEntry& entry, const std::vector<IntegrityCandidate>& candidates,
                    std::string& path, platform::FileInfo& info) {
  const auto gzipFile = [&](const std::string& found, const platform::FileInfo&) {
    return found != entry.path && EndsWithIgnoringCase(found, ".gz");
  };
  for (const auto& [gzip, gzipInfo] : FilesNear(entry, candidates, gzipFile)) {
    uint32_t trailerSize = 0;
    if (!GzipTrailerSize(gzip, trailerSize) || trailerSize != static_cast<uint32_t>(entry.bytes)) continue;
    uint64_t unpacked = 0;
    if (Sha256Unpacked(gzip, unpacked) != entry.sha256 || unpacked != entry.bytes) continue;
    path = gzip;
    info = gzipInfo;
    return true;
  }
  return false;
}

// A copy that holds the sealed bytes: rotation by copy and truncate leaves
// the sealed log's bytes in a new file beside it, and the log begins anew.
bool FindCopy(const IntegrityEntry& entry, const std::vector<IntegrityCandidate>& candidates, std::string& path,
              platform::FileInfo& info) {
  const auto copyFile = [&](const std::string& found, const platform::FileInfo& foundInfo) {
    return found != entry.path && foundInfo.size >= entry.bytes;
  };
  for (const auto& [copy, copyInfo] : FilesNear(entry, candidates, copyFile)) {
    std::string whole;
    if (CompareWithSeal(entry, copy, copyInfo.size, whole) == SealCheck::Differs) continue;
    path = copy;
    info = copyInfo;
    return true;
  }
  return false;
}

// The seal goes on at the file that holds its bytes now.
void Follow(IntegrityEntry& entry, std::string path, bool& dirty) {
  if (!entry.compressed && EndsWithIgnoringCase(path, ".gz") && !EndsWithIgnoringCase(entry.path, ".gz")) {
    entry.compressed = true;
  }
  entry.path = std::move(path);
  dirty = true;
}

void MarkChanged(IntegrityEntry& entry, IntegrityCounts& counts, bool& dirty) {
  ++counts.changed;
  if (entry.state != "changed") {
    entry.was = entry.sha256;
    entry.state = "changed";
    dirty = true;
  }
}

// Growth sealed: the first seal and each growth stay in the history, up to
// kMaxSealSteps steps (the first seal and the latest growths).
constexpr size_t kMaxSealSteps = 1000;

void SealGrowth(IntegrityEntry& entry, const platform::FileInfo& info, std::string whole, int64_t now) {
  if (entry.history.empty()) entry.history.push_back({entry.bytes, entry.sha256, entry.sealed});
  if (entry.history.size() >= kMaxSealSteps) entry.history.erase(entry.history.begin() + 1);
  entry.history.push_back({info.size, whole, now});
  entry.bytes = info.size;
  entry.modified = info.modifiedUnix;
  entry.sha256 = std::move(whole);
}

void SetState(IntegrityEntry& entry, const char* state, bool& dirty) {
  if (entry.state == state) return;
  entry.state = state;
  dirty = true;
}

// Checks one sealed file against its seal; the counts and the dirty flag
// follow the state table of the register. A file at the sealed path that no
// longer begins with the seal's head leaves the seal to be followed to where
// its bytes went (a copy, or a compressed file); without one, the sealed file
// is missing when the name holds another file, and changed when it is the
// sealed file altered in place. A sealed file that is
// gone, or whose name now holds another file, when it was last written
// longer ago than the store keeps a log, went by retention: it is retired,
// unless it had been found missing or changed before.
void CheckEntry(IntegrityEntry& entry, const std::vector<IntegrityCandidate>& candidates, int64_t now,
                int keepDays, IntegrityCounts& counts, bool& dirty) {
  entry.checked = now;
  platform::FileInfo info;
  bool present = platform::GetFileInfo(entry.path, info) && !info.isDirectory;
  bool sameFile = present && (entry.inode == 0 || SameIdentity(info, entry));
  const bool followable = entry.state.empty() || entry.state == "ok";
  if (!sameFile && entry.state != "retired") {
    std::string moved;
    platform::FileInfo movedInfo;
    if ((entry.inode != 0 && FindMoved(entry, candidates, moved, movedInfo)) ||
        (!entry.compressed && FindCompressed(entry, candidates, moved, movedInfo))) {
      Follow(entry, std::move(moved), dirty);
      info = movedInfo;
      present = sameFile = true;
    }
  }
  const bool retirable = keepDays > 0 && now - entry.modified > int64_t{keepDays} * 86400 &&
                         (entry.state.empty() || entry.state == "ok" || entry.state == "retired");
  std::string whole;
  SealCheck check = present ? CompareWithSeal(entry, entry.path, info.size, whole) : SealCheck::Differs;
  if (present && check == SealCheck::Differs && AnotherFile(entry, entry.path, sameFile)) {
    std::string copy;
    platform::FileInfo copyInfo;
    if (followable && (FindCopy(entry, candidates, copy, copyInfo) ||
                       (!entry.compressed && FindCompressed(entry, candidates, copy, copyInfo)))) {
      Follow(entry, std::move(copy), dirty);
      info = copyInfo;
      check = CompareWithSeal(entry, entry.path, info.size, whole);
    } else if (!sameFile) {
      present = false;
    }
  }
  if (!present) {
    if (retirable) return SetState(entry, "retired", dirty);
    ++counts.missing;
    return SetState(entry, "missing", dirty);
  }
  ++counts.present;
  if (check == SealCheck::Differs) {
    MarkChanged(entry, counts, dirty);
    return;
  }
  if (entry.state == "changed") return;  // evidence stays, whatever the file holds now
  SetState(entry, "ok", dirty);
  if (check == SealCheck::Grown) {
    SealGrowth(entry, info, std::move(whole), now);
    dirty = true;
  }
  if (!SameIdentity(info, entry)) {
    entry.device = info.device;
    entry.inode = info.inode;
    dirty = true;
  }
}

}  // namespace

IntegrityCounts IntegrityRound(const std::string& store, const std::vector<IntegrityCandidate>& candidates,
                               int keepDays) {
  IntegrityCounts counts;
  std::vector<IntegrityEntry> entries;
  if (!LoadIntegrity(store, entries)) {
    const std::string path = IntegrityPath(store);
    platform::FileInfo info;
    if (!path.empty() && platform::GetFileInfo(path, info)) {
      // Sealing afresh would replace the only record of what was sealed.
      std::fprintf(
          stderr,
          "Tarv: the integrity register %s cannot be read; it is kept as it is and nothing is sealed "
          "until it is repaired or moved away\n",
          path.c_str());
      return counts;
    }
  }
  const int64_t now = platform::NowUnix();
  bool dirty = false;
  for (IntegrityEntry& entry : entries) CheckEntry(entry, candidates, now, keepDays, counts, dirty);
  for (const IntegrityCandidate& candidate : candidates) {
    if (SealedAtPath(entries, candidate.path)) continue;
    platform::FileInfo info;
    if (!platform::GetFileInfo(candidate.path, info) || !info.isRegular) continue;
    if (now - info.modifiedUnix < kIntegrityIdleSeconds) continue;
    std::string head;
    std::string sha256;
    if (!Sha256FilePrefixes(candidate.path, std::min(info.size, kSealHeadBytes), info.size, head, sha256)) {
      continue;
    }
    IntegrityEntry entry;
    entry.path = candidate.path;
    entry.site = candidate.site;
    entry.bytes = info.size;
    entry.modified = info.modifiedUnix;
    entry.sha256 = std::move(sha256);
    entry.sealed = entry.checked = now;
    entry.state = "ok";
    entry.device = info.device;
    entry.inode = info.inode;
    entry.head = std::move(head);
    entries.push_back(std::move(entry));
    ++counts.sealed;
    dirty = true;
  }
  if (dirty || counts.present != 0 || counts.missing != 0) {
    std::string error;
    if (!SaveIntegrity(store, entries, error)) counts.saveError = error.empty() ? "cannotWrite" : error;
  }
  return counts;
}

}  // namespace tarv
