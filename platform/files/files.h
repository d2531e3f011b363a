#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::platform {

// 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFiletimeUnixEpoch = 116444736000000000ULL;

// Clamped to the FILETIME range: a time before 1601 gives 0, one beyond the
// 64-bit range its largest value.
uint64_t FiletimeFromUnix(int64_t seconds, int64_t nanoseconds = 0);
// Whole seconds, rounded down.
int64_t UnixFromFiletime(uint64_t filetime);

// What the file system says of one path (lstat when links are not followed).
struct FileInfo {
  bool isDirectory = false;
  bool isSymbolicLink = false;
  bool isRegular = false;  // neither a folder nor a pipe, socket, device or link
  uint64_t size = 0;
  int64_t modifiedUnix = 0;
  uint64_t modifiedFiletime = 0;
  uint64_t accessedFiletime = 0;
  uint64_t changedFiletime = 0;
  // The file's identity, which a rename keeps.
  uint64_t device = 0;
  uint64_t inode = 0;
};

// One entry of a directory listing; symbolic links are reported as links, not
// followed.
struct DirEntry {
  std::string name;
  FileInfo info;
};

bool GetFileInfo(const std::string& path, FileInfo& info, bool followLinks = true,
                 std::string* error = nullptr);

// The entries of a folder in the file system's order, "." and ".." left out.
bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries,
                   std::string* error = nullptr);

// A file opened for positional reads. Unbuffered opening bypasses the page
// cache where the file system allows it and falls back to buffered reads where
// it does not (or when a read is not aligned for it). Only regular files open:
// the open never waits (a named pipe without a writer would block it), and
// anything else is closed again with the word "isFolder" or "notRegularFile".
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  bool Open(const std::string& path, bool unbuffered = false, std::string* error = nullptr);
  bool IsOpen() const { return fd_ >= 0; }
  bool Unbuffered() const { return direct_; }
  void Close();

  bool Size(uint64_t& size, std::string* error = nullptr) const;
  bool Info(FileInfo& info, std::string* error = nullptr) const;

  // Reads up to `length` bytes at `offset`, retrying short reads until the
  // length is in or the file ends. Returns the bytes read (fewer only at the
  // end of the file), or -1 on a read error.
  int64_t ReadAt(uint64_t offset, void* buffer, size_t length, std::string* error = nullptr);

  // Tells the kernel the file will be read front to back.
  void AdviseSequential();

 private:
  bool FallBackToBuffered();
  // Keeps the descriptor only when it is a regular file.
  bool RefuseIrregular(std::string* error);

  int fd_ = -1;
  bool direct_ = false;
  std::string path_;
};

// Replaces the whole content of `path` so that readers see the old or the new
// bytes and never a mix: a fresh temporary in the same folder (exclusive
// creation, links not followed), written, synced, renamed over the target and
// the folder synced. On failure the target is untouched and no temporary stays.
// `mode` is the new file's permission bits (0600 for files that hold secrets).
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                           std::string* error = nullptr, unsigned mode = 0644);

// Where writing to `path` lands: the links of its final component followed
// (a relative link from the link's folder), so that a replace changes the file
// a link points to and keeps the link. A missing target is where a new file
// goes. False with the errno word ("symbolicLink" for a chain without end).
bool FinalLinkTarget(const std::string& path, std::string& target, std::string* error = nullptr);

// Replaces an output file the user named, as ReplaceFileAtomically does, at
// the final link target of `path` (never renaming over a link). An existing
// file keeps its permission bits and, where the process may, its owner; a new
// one gets 0644 less the umask. A folder is refused with "isFolder".
bool ReplaceOutputFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Creates one folder; an existing folder reports the word "exists".
bool MakeDirectory(const std::string& path, std::string* error = nullptr);

bool RemoveFile(const std::string& path, std::string* error = nullptr);

// Sets the last-write time only; the access time stays.
bool SetModifiedTime(const std::string& path, int64_t unixSeconds, std::string* error = nullptr);

// The absolute form of a path: relative to the current folder, "." and ".."
// folded lexically, repeated "/" collapsed. Links are not resolved.
std::string AbsolutePath(const std::string& path);

}  // namespace tarv::platform
