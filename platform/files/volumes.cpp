/*
 * Finds the file system of a path by reading the process's mount table and keeping the longest
 * mount point that holds the resolved path, then asks statvfs for its figures. ReadMountTable
 * gathers the text, MountPointOfLine takes the field from each line, and Holds compares it with
 * the path.
 */
#include "platform/files/volumes.h"

#include <sys/statvfs.h>

#include <climits>
#include <cstdlib>

#include "platform/files/files.h"

namespace tarv::platform {
namespace {

constexpr size_t kMaxMountTableBytes = 16u << 20;

std::string DecodeOctalEscapes(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A blank is stored as \040, which gives 0 * 64 + 4 * 8 + 0 = 32. A first digit of at most 3
    // keeps the value within a byte.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// True when `root` is `path` or one of its ancestors.
bool Holds(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  // The slash check lets "/home" hold "/home/x" but not "/homework"; the root ends in a slash
  // itself and so is handled above.
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

std::string Resolved(const std::string& path) {
  char buffer[PATH_MAX];
  // realpath fails for a path that does not exist; the unresolved absolute path then serves.
  if (realpath(path.c_str(), buffer) != nullptr) return buffer;
  return AbsolutePath(path);
}

bool ReadMountTable(std::string& text) {
  InputFile file;
  if (!file.Open("/proc/self/mountinfo")) return false;
  char buffer[65536];
  uint64_t offset = 0;
  while (text.size() < kMaxMountTableBytes) {
    const int64_t n = file.ReadAt(offset, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return !text.empty();
}

}  // namespace

std::string MountPointOfLine(std::string_view line) {
  size_t start = 0;
  // Skips four fields: "36 35 98:0 / /mnt rw" leaves `start` at "/mnt".
  for (int field = 0; field < 4; ++field) {
    const size_t blank = line.find(' ', start);
    if (blank == std::string_view::npos) return {};
    start = blank + 1;
  }
  const size_t end = line.find(' ', start);
  if (end == std::string_view::npos || end == start) return {};
  return DecodeOctalEscapes(line.substr(start, end - start));
}

bool GetVolumeSpace(const std::string& path, VolumeSpace& out) {
  out = {};
  const std::string absolute = Resolved(path);
  std::string table;
  if (!ReadMountTable(table)) return false;
  std::string_view rest(table);
  while (!rest.empty()) {
    const size_t newline = rest.find('\n');
    const std::string root = MountPointOfLine(rest.substr(0, newline));
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    // For "/home/x", "/home" replaces "/", whatever their order in the table.
    if (!root.empty() && Holds(root, absolute) && root.size() >= out.root.size()) out.root = root;
  }
  if (out.root.empty()) return false;
  struct statvfs figures {};
  if (statvfs(out.root.c_str(), &figures) != 0) return false;
  // f_bavail leaves out blocks reserved for privileged users; both counts are in units of
  // f_frsize.
  out.freeBytes = static_cast<uint64_t>(figures.f_bavail) * figures.f_frsize;
  out.totalBytes = static_cast<uint64_t>(figures.f_blocks) * figures.f_frsize;
  return true;
}

}  // namespace tarv::platform
