#include <algorithm>
#include <iterator>
#include <utility>

#include "analysis/summary_magic.h"
#include "core/files.h"
#include "platform/files/files.h"
#include "scan/path_text.h"
#include "scan/sources.h"

namespace tarv {
namespace {

// Files of the folder itself, of its subfolders and of theirs.
constexpr int kWalkDepth = 2;

// Two entries of one archive may share a name: they stand apart by their
// offset in the archive.
bool SameSource(const SourceFile& a, const SourceFile& b) {
  return a.path == b.path && a.zipPath == b.zipPath && a.localHeaderOffset == b.localHeaderOffset;
}

// By path, then by archive and entry offset, so that the same source reached
// twice lies next to itself.
void SortByPath(std::vector<SourceFile>& files) {
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) {
    if (a.path != b.path) return PathLess(a.path, b.path);
    if (a.zipPath != b.zipPath) return a.zipPath < b.zipPath;
    return a.localHeaderOffset < b.localHeaderOffset;
  });
}

SourceFile PlainSource(const std::string& path, uint64_t size, uint64_t lastWrite) {
  SourceFile file;
  file.path = path;
  file.size = size;
  file.lastWrite = lastWrite;
  file.isSummary = IsSummaryFile(path) ? 1 : 0;
  return file;
}

void ListZip(const std::string& zipPath, uint64_t size, uint64_t lastWrite, SourceSet& part) {
  std::vector<ZipEntry> entries;
  std::string error;
  if (!ReadZipDirectory(zipPath, entries, error)) {
    // The scan reports the archive through this one entry.
    SourceFile file;
    file.path = zipPath;
    file.size = size;
    file.lastWrite = lastWrite;
    file.error = error == "cannotRead" && !PermissionDeniedSentence(zipPath).empty() ? kAccessDenied : error;
    part.files.push_back(std::move(file));
    return;
  }
  for (const ZipEntry& entry : entries) {
    // An archive or gzip file inside is not unpacked; the sources say so
    // rather than leave it out without a word.
    const bool zipInside = entry.name.size() > 4 && EndsWithIgnoringCase(entry.name, ".zip");
    if (zipInside || (entry.name.size() > 3 && EndsWithIgnoringCase(entry.name, ".gz"))) {
      SourceFile inner = PlainSource(JoinPath(zipPath, entry.name), entry.compressedSize, entry.modified);
      inner.zipPath = zipPath;
      inner.entryName = entry.name;
      inner.error = zipInside ? "zipInZip" : "gzInZip";
      part.files.push_back(std::move(inner));
      continue;
    }
    bool taken = (entry.name.size() > 4 && EndsWithIgnoringCase(entry.name, ".log")) ||
                 (NameMayBeLog(entry.name) && ZipEntryLooksLikeLog(zipPath, entry));
    if (!taken) continue;
    SourceFile file;
    file.path = JoinPath(zipPath, entry.name);
    file.size = entry.compressedSize;
    file.lastWrite = entry.modified;
    file.zipPath = zipPath;
    file.entryName = entry.name;
    file.zipFlags = entry.flags;
    file.zipMethod = entry.method;
    file.compressedSize = entry.compressedSize;
    file.uncompressedSize = entry.uncompressedSize;
    file.localHeaderOffset = entry.localHeaderOffset;
    file.entryTime = entry.modified;
    part.files.push_back(std::move(file));
  }
}

bool TakenByName(std::string_view name) {
  return (name.size() > 4 && EndsWithIgnoringCase(name, ".log")) ||
         (name.size() > 3 && EndsWithIgnoringCase(name, ".gz")) ||
         (name.size() > 4 && EndsWithIgnoringCase(name, ".zip")) ||
         (name.size() > 8 && EndsWithIgnoringCase(name, ".tarvsum"));
}

void WalkFolder(const std::string& folder, SourceSet& part) {
  WalkFiles(folder, kWalkDepth, [&](const std::string& path, const platform::DirEntry& entry) {
    // A named pipe, socket or device is no log whatever its name, and opening
    // one could wait forever.
    if (!entry.info.isRegular) return;
    // A file that may be a log by its name and may not be read is taken, so
    // that the scan says why it was not read; so is an error log of nginx or
    // Apache (a rotated error.log.1 is no access log, but the inventory says
    // so rather than leaving it out).
    if (!TakenByName(entry.name) &&
        !(NameMayBeLog(path) && (FileLooksLikeLog(path) || !PermissionDeniedSentence(path).empty() ||
                                 FileLooksLikeErrorLog(path)))) {
      return;
    }
    if (EndsWithIgnoringCase(path, ".zip")) {
      ListZip(path, entry.info.size, entry.info.modifiedFiletime, part);
    } else {
      part.files.push_back(PlainSource(path, entry.info.size, entry.info.modifiedFiletime));
    }
  });
}

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && !IsPathSeparator(path.back())) path += '/';
  path += name;
  return path;
}

bool ExpandPath(const std::string& path, SourceSet& part, std::string& reason) {
  part = SourceSet{};
  std::string root = path;
  // The file system root keeps its separator.
  while (root.size() > 1 && IsPathSeparator(root.back())) root.pop_back();
  part.name = root;

  platform::FileInfo info;
  if (!platform::GetFileInfo(root, info)) {
    reason = PermissionDeniedSentence(root);
    if (reason.empty()) reason = "no such file or folder";
    return false;
  }
  if (info.isDirectory) {
    // A folder that may not be listed is no empty folder.
    reason = PermissionDeniedSentence(root);
    if (!reason.empty()) return false;
    part.multi = true;
    WalkFolder(root, part);
    SortByPath(part.files);
    if (part.files.empty()) {
      reason = "no log files in this folder (.log, .gz, .zip, or .txt that starts like a W3C log)";
      return false;
    }
    return true;
  }
  if (root.size() > 4 && EndsWithIgnoringCase(root, ".zip")) {
    part.multi = true;
    ListZip(root, info.size, info.modifiedFiletime, part);
    SortByPath(part.files);
    if (part.files.empty()) {
      reason = "no log files in this zip archive (.log, or .txt that starts like a W3C log)";
      return false;
    }
    return true;
  }
  part.files.push_back(PlainSource(root, info.size, info.modifiedFiletime));
  return true;
}

bool BuildSourceSet(const std::vector<std::string>& paths, SourceSet& out, std::string& error) {
  SourceSet set;
  for (const std::string& path : paths) {
    SourceSet part;
    std::string reason;
    if (!ExpandPath(path, part, reason)) {
      error = path + ": " + reason;
      return false;
    }
    set.roots.push_back(std::move(part.name));
    set.multi = set.multi || part.multi;
    std::move(part.files.begin(), part.files.end(), std::back_inserter(set.files));
  }
  if (set.roots.empty()) {
    error = "no path";
    return false;
  }
  set.name = set.roots.front();
  if (set.roots.size() >= 2) {
    set.multi = true;
    SortByPath(set.files);
    // The same file or archive entry reached from two roots stands once.
    // Paths that differ in case alone name different files here.
    set.files.erase(std::unique(set.files.begin(), set.files.end(), SameSource), set.files.end());
  }
  out = std::move(set);
  return true;
}

}  // namespace tarv
