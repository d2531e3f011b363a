/*
 * Reads, lists and replaces files through POSIX calls and turns failures into errno words. The
 * main calls pass through Checked, which retries interrupted ones and lets a test make one fail.
 * InputFile owns its descriptor and may change from direct to buffered reads while open. Both
 * replacing functions end in ReplaceWith, which fills a temporary beside the target and renames
 * it; ReplaceOutputFile first resolves links and notes the old file's mode and owner. Error codes
 * are saved before cleanup calls, since those can change errno.
 */
#include "platform/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "platform/error.h"
#include "platform/fault.h"

namespace tarv::platform {
namespace {

bool Fail(std::string* error, int code) {
  if (error != nullptr) *error = ErrnoWord(code);
  return false;
}

// Runs the system call unless a test armed a fault for this point.
template <typename Call>
auto Checked(FaultPoint point, Call call) -> decltype(call()) {
  // The fault is taken once, outside the retry loop, so a call interrupted by a signal doesn't use
  // up the skip count. An injected failure sets errno and returns -1, so the caller's error path
  // runs as for a real one.
  int injected = 0;
  if (TakeFault(point, injected)) {
    errno = injected;
    return -1;
  }
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

void FillInfo(const struct stat& st, FileInfo& info) {
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isSymbolicLink = S_ISLNK(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  // A link's st_size is the length of its target text and a folder's depends on the file system,
  // so these report 0.
  info.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  info.modifiedUnix = st.st_mtim.tv_sec;
  info.modifiedFiletime = FiletimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  info.accessedFiletime = FiletimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  info.changedFiletime = FiletimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can be opened as a
// folder.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A fresh name beside the target: the target's name and a unique suffix, the
// name cut so that the whole stays within the longest name a folder takes.
std::string TemporaryName(const std::string& path) {
  std::string suffix;
  unsigned predictable = 0;
  if (TakePredictableTemporaryName(predictable)) {
    suffix = ".test" + std::to_string(predictable) + ".tmp";
  } else {
    // The process id tells processes apart and the counter tells calls within one apart; the
    // random part helps when a process id comes round again.
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    char unique[64];
    snprintf(unique, sizeof unique, ".%d.%llu.%llx.tmp", static_cast<int>(getpid()),
             static_cast<unsigned long long>(counter.fetch_add(1)),
             static_cast<unsigned long long>(random()));
    suffix = unique;
  }
  size_t slash = path.find_last_of('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // Counted in bytes: with NAME_MAX 255, the ten bytes of ".test0.tmp" leave at most 245 for the
  // target's name.
  size_t kept = std::min(path.size() - nameStart, size_t{NAME_MAX} - suffix.size());
  return path.substr(0, nameStart + kept) + suffix;
}

bool WriteAll(int fd, std::string_view bytes, int& code) {
  size_t done = 0;
  while (done < bytes.size()) {
    // One write on Linux moves a little under 2 GiB at most; pieces of 1 GiB stay below that, and
    // a short write goes on from done.
    size_t piece = std::min<size_t>(bytes.size() - done, size_t{1} << 30);
    ssize_t n = Checked(FaultPoint::Write, [&] { return ::write(fd, bytes.data() + done, piece); });
    if (n <= 0) {
      // A write of 0 bytes sets no errno and would loop for ever, so it counts as an I/O error.
      code = n < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

uint64_t FiletimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  constexpr uint64_t kTicksPerSecond = 10000000;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  constexpr int64_t kEpochSeconds = static_cast<int64_t>(kFiletimeUnixEpoch / kTicksPerSecond);
  // One second short of the limit, so that adding up to 9999999 ticks to the last accepted second
  // can't overflow.
  constexpr int64_t kLastSecond = static_cast<int64_t>(kMax / kTicksPerSecond) - kEpochSeconds - 1;
  if (seconds < -kEpochSeconds) return 0;
  if (seconds > kLastSecond) return kMax;
  // Each tick is 100 ns, so 250 ns becomes 2 ticks.
  uint64_t ticks = static_cast<uint64_t>(std::clamp<int64_t>(nanoseconds, 0, 999999999) / 100);
  return static_cast<uint64_t>(seconds + kEpochSeconds) * kTicksPerSecond + ticks;
}

int64_t UnixFromFiletime(uint64_t filetime) {
  // Dividing before the shift to 1970 rounds towards the earlier second for times before 1970 too:
  // half a second before it gives -1.
  return static_cast<int64_t>(filetime / 10000000) - 11644473600LL;
}

bool GetFileInfo(const std::string& path, FileInfo& info, bool followLinks, std::string* error) {
  struct stat st;
  int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return Fail(error, errno);
  FillInfo(st, info);
  return true;
}

bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries, std::string* error) {
  int dirFd = Checked(FaultPoint::Open,
                      [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dirFd < 0) return Fail(error, errno);
  // On success the stream owns dirFd: closedir closes it, and until then it still serves fstatat.
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    int code = errno;
    ::close(dirFd);
    return Fail(error, code);
  }
  while (true) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished meanwhile
    DirEntry item;
    item.name = entry->d_name;
    FillInfo(st, item.info);
    // Entries are added to what the vector already holds, and those read before a failure stay in
    // it.
    entries.push_back(std::move(item));
  }
  int code = errno;
  ::closedir(dir);
  if (code != 0) return Fail(error, code);
  return true;
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), direct_(other.direct_), path_(std::move(other.path_)) {
  // The source gives up the descriptor, so its destructor doesn't close it.
  other.fd_ = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    direct_ = other.direct_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path, bool unbuffered, std::string* error) {
  Close();
  path_ = path;
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (unbuffered) {
    fd_ = Checked(FaultPoint::Open, [&] { return ::open(path.c_str(), flags | O_DIRECT); });
    direct_ = fd_ >= 0;
    // EINVAL is how a file system without direct reads refuses O_DIRECT, so only that leads on to
    // a buffered open.
    if (fd_ < 0 && errno != EINVAL) return Fail(error, errno);
  }
  if (fd_ < 0) {
    fd_ = Checked(FaultPoint::Open, [&] { return ::open(path.c_str(), flags); });
    if (fd_ < 0) return Fail(error, errno);
  }
  return RefuseIrregular(error);
}

bool InputFile::RefuseIrregular(std::string* error) {
  struct stat st;
  // The type is asked of the open descriptor, not the path, so the answer is about the very file
  // that will be read.
  if (::fstat(fd_, &st) != 0) {
    int code = errno;
    Close();
    return Fail(error, code);
  }
  if (S_ISREG(st.st_mode)) return true;
  Close();
  if (error != nullptr) *error = S_ISDIR(st.st_mode) ? "isFolder" : "notRegularFile";
  return false;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  direct_ = false;
}

bool InputFile::Size(uint64_t& size, std::string* error) const {
  FileInfo info;
  if (!Info(info, error)) return false;
  size = info.size;
  return true;
}

bool InputFile::Info(FileInfo& info, std::string* error) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Fail(error, errno);
  FillInfo(st, info);
  return true;
}

bool InputFile::FallBackToBuffered() {
  // The new descriptor is opened before the old one is closed, so a failed open leaves the object
  // as it was.
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd_);
  fd_ = fd;
  direct_ = false;
  return true;
}

int64_t InputFile::ReadAt(uint64_t offset, void* buffer, size_t length, std::string* error) {
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < length) {
    ssize_t n = Checked(FaultPoint::Read, [&] {
      return ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    });
    if (n < 0) {
      // A direct read refuses an unaligned offset, length or buffer with EINVAL. The loop then
      // repeats the same read buffered, keeping the bytes already in; direct_ is now false, so a
      // second EINVAL is an error.
      if (errno == EINVAL && direct_ && FallBackToBuffered()) continue;
      Fail(error, errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

void InputFile::AdviseSequential() {
  // Offset 0 and length 0 mean the whole file; the advice is a hint, so its result is not checked.
  if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

namespace {

// What a replace keeps of the file it replaces.
struct Kept {
  // While false, the other fields are ignored and the new file takes the mode given to open, less
  // the umask.
  bool present = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// Gives the new file the replaced file's owner where the process may (only
// root may give a file away); false when it stays this user's.
bool TakeOwner(int fd, const Kept& kept) {
  if (kept.owner == ::geteuid() && kept.group == ::getegid()) return true;
  return ::fchown(fd, kept.owner, kept.group) == 0;
}

bool ReplaceWith(const std::string& path, std::string_view bytes, std::string* error, mode_t mode,
                 const Kept& kept) {
  std::string temporary = TemporaryName(path);
  // O_EXCL makes the open fail when anything, even a dangling link, has this name. That return
  // comes before the unlink below, so the other file is left alone.
  int fd = Checked(FaultPoint::Open, [&] {
    return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  });
  if (fd < 0) return Fail(error, errno);
  int code = 0;
  bool ok = true;
  if (kept.present) {
    // The owner first: a change of owner clears the set-id bits the mode
    // then puts back.
    TakeOwner(fd, kept);
    // Unlike the mode given to open, fchmod ignores the umask, so the old bits come back exactly.
    if (::fchmod(fd, kept.mode) != 0) {
      ok = false;
      code = errno;
    }
  }
  ok = ok && WriteAll(fd, bytes, code);
  // Synced before the rename; otherwise a crash could leave the target's name on a file whose data
  // never reached the disk.
  if (ok && Checked(FaultPoint::Sync, [&] { return ::fsync(fd); }) != 0) {
    ok = false;
    code = errno;
  }
  // A file system may report a lost write only when the file is closed.
  if (::close(fd) != 0 && ok && errno != EINTR) {
    ok = false;
    code = errno;
  }
  if (ok && Checked(FaultPoint::Rename, [&] { return ::rename(temporary.c_str(), path.c_str()); }) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return Fail(error, code);
  }
  // Syncing the folder makes the rename itself last through a crash. The target is already
  // replaced here, so a failure no longer changes the result.
  int dirFd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                           unsigned mode) {
  return ReplaceWith(path, bytes, error, static_cast<mode_t>(mode), Kept{});
}

bool FinalLinkTarget(const std::string& path, std::string& target, std::string* error) {
  constexpr int kMostLinks = 40;  // as the kernel allows in one lookup
  target = path;
  for (int followed = 0;; ++followed) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;
      return Fail(error, errno);
    }
    if (!S_ISLNK(st.st_mode)) return true;
    // Forty links may be followed; if the path reached is still a link, the chain is taken as
    // endless.
    if (followed == kMostLinks) return Fail(error, ELOOP);
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(target.c_str(), buffer, sizeof buffer);
    if (n < 0) return Fail(error, errno);
    // readlink cuts a long target without a sign, so a full buffer may hold only part of it.
    if (static_cast<size_t>(n) == sizeof buffer) return Fail(error, ENAMETOOLONG);
    std::string next(buffer, static_cast<size_t>(n));
    // A link "/a/l" holding "../b" gives "/a/../b"; the kernel resolves the dots in the next
    // lstat.
    target = next[0] == '/' ? next : FolderOf(target) + "/" + next;
  }
}

bool ReplaceOutputFile(const std::string& path, std::string_view bytes, std::string* error) {
  std::string target;
  if (!FinalLinkTarget(path, target, error)) return false;
  Kept kept;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(error, EISDIR);
    kept.present = S_ISREG(st.st_mode);
    kept.mode = st.st_mode & 07777;
    kept.owner = st.st_uid;
    kept.group = st.st_gid;
  }
  // Uses the resolved target, so the temporary lies in the real file's folder and the rename
  // replaces that file, not the link.
  return ReplaceWith(target, bytes, error, 0644, kept);
}

bool MakeDirectory(const std::string& path, std::string* error) {
  // Makes the last component only; a missing parent gives "notFound".
  if (::mkdir(path.c_str(), 0755) != 0) return Fail(error, errno);
  return true;
}

bool RemoveFile(const std::string& path, std::string* error) {
  // Unlink removes a link itself, not what it points to, and a missing file counts as a failure.
  if (::unlink(path.c_str()) != 0) return Fail(error, errno);
  return true;
}

bool SetModifiedTime(const std::string& path, int64_t unixSeconds, std::string* error) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(unixSeconds);
  times[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return Fail(error, errno);
  return true;
}

std::string AbsolutePath(const std::string& path) {
  std::string joined;
  if (!path.empty() && path[0] == '/') {
    joined = path;
  } else {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    joined = std::string(cwd) + "/" + path;
  }
  // The parts are views into joined, which must stay unchanged until the result is built.
  std::vector<std::string_view> parts;
  std::string_view rest(joined);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root is dropped, as in "/../a", which gives "/a"; "/a/./b//../c" gives
      // "/a/c".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (std::string_view part : parts) {
    result += '/';
    result += part;
  }
  return result.empty() ? "/" : result;
}

}  // namespace tarv::platform
