/*
 * Builds the program's file helpers on the platform layer: walking folders, making names usable,
 * creating folders, and reading, replacing and dating files. Failures come back as return values,
 * and the helpers keep no state between calls.
 */
#include "core/files.h"

#include <algorithm>
#include <vector>

#include "core/text.h"

namespace tarv {
namespace {

// Creates one folder; true also when it is there already as a folder.
bool MakeFolder(const std::string& path) {
  std::string error;
  if (platform::MakeDirectory(path, &error)) return true;
  platform::FileInfo info;
  // The name may be held by a file, so "exists" alone does not prove that the folder is there.
  return error == "exists" && platform::GetFileInfo(path, info) && info.isDirectory;
}

}  // namespace

void WalkFiles(const std::string& folder, int depth, const FileVisitor& visit) {
  std::vector<platform::DirEntry> entries;
  if (!platform::ListDirectory(folder, entries)) return;
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  std::vector<std::string> subfolders;
  for (const platform::DirEntry& entry : entries) {
    if (entry.info.isSymbolicLink) continue;
    std::string path = prefix + entry.name;
    if (!entry.info.isDirectory) {
      visit(path, entry);
    } else if (depth > 0) {
      // Kept for after the loop, so that all files of a folder are visited before those of its
      // subfolders.
      subfolders.push_back(std::move(path));
    }
  }
  for (const std::string& subfolder : subfolders) WalkFiles(subfolder, depth - 1, visit);
}

std::string SafeNamePart(std::string_view text) {
  std::string name(text);
  for (char& c : name) {
    // The cast matters where char is signed: bytes of UTF-8 text above 127 would be negative there
    // and be replaced.
    if (static_cast<unsigned char>(c) < 32 ||
        std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  // Checked after the trimming, which can empty the name: ".." ends up here.
  if (name.empty()) name = "_";
  return name;
}

bool SameFolderName(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase(SafeNamePart(a), SafeNamePart(b));
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  // The full path is tried first, so an existing folder needs no walk. Otherwise the parents are
  // made from the outermost inward, and the path is tried again.
  if (MakeFolder(path)) return true;
  size_t separator = path.find_last_of('/');
  // No parent is left to create: the path is a single name or lies directly under the root.
  if (separator == std::string::npos || separator == 0) return false;
  return CreateDirectories(path.substr(0, separator)) && MakeFolder(path);
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string& error, unsigned mode) {
  if (platform::ReplaceFileAtomically(path, bytes, nullptr, mode)) return true;
  error = "cannotWrite";
  return false;
}

bool ReadWholeFile(const std::string& path, std::string& out, uint64_t maxBytes) {
  platform::InputFile file;
  if (!file.Open(path)) return false;
  platform::FileInfo info;
  if (!file.Info(info) || info.isDirectory || info.size >= kWholeFileLimit) return false;
  uint64_t length = maxBytes != 0 ? std::min(info.size, maxBytes) : info.size;
  out.resize(static_cast<size_t>(length));
  // A file that shrank after it was measured gives fewer bytes than `length`, which counts as a
  // failure.
  return file.ReadAt(0, out.data(), out.size()) == static_cast<int64_t>(length);
}

int64_t FileModifiedUnix(const std::string& path) {
  platform::FileInfo info;
  if (!platform::GetFileInfo(path, info) || info.modifiedFiletime == 0) return 0;
  return platform::UnixFromFiletime(info.modifiedFiletime);
}

bool SetFileModifiedUnix(const std::string& path, int64_t unixSeconds) {
  return platform::SetModifiedTime(path, unixSeconds);
}

}  // namespace tarv
