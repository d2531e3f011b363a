/*
 * Reads, creates and narrows files and folders, for the most part through an open descriptor, so
 * that the type, owner and mode checked belong to the very file that is read or changed, even if
 * the name is given to another meanwhile. Descriptor closes on every way out, and Fail carries a
 * word to a caller that asked for one. CreatePrivateFile rests on CreateNewFile, which writes,
 * syncs and closes the file before it syncs the folder.
 */
#include "platform/files/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error.h"

namespace tarv::platform {
namespace {

bool Fail(std::string* error, const std::string& word) {
  if (error != nullptr) *error = word;
  return false;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  // A signal may interrupt the open before it finishes; it is then simply asked again.
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // A copy would close the same number twice, the second time perhaps a file opened since.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string FolderOf(const std::string& path) {
  // "a/b" gives "a", "/b" gives "/" and "b" gives ".".
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool ReadFolderOwner(const std::string& path, FileOwnerMode& owner, std::string* error) {
  struct stat st;
  // lstat looks at the link itself, so a link to a folder ends as "notFolder".
  if (::lstat(path.c_str(), &st) != 0) return Fail(error, ErrnoWord(errno));
  if (!S_ISDIR(st.st_mode)) return Fail(error, "notFolder");
  owner.owner = static_cast<uint32_t>(st.st_uid);
  owner.mode = static_cast<uint32_t>(st.st_mode & 07777);
  return true;
}

uint32_t EffectiveUserId() { return static_cast<uint32_t>(::geteuid()); }

bool ReadFileWithOwner(const std::string& path, uint64_t limit, std::string& out, FileOwnerMode& owner,
                       std::string* error) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the type check
  // below then turns it away.
  Descriptor fd(OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return Fail(error, ErrnoWord(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Fail(error, ErrnoWord(errno));
  if (!S_ISREG(st.st_mode)) return Fail(error, "notRegular");
  // A size equal to the limit is refused too, so a limit of 0 refuses even an empty file.
  if (static_cast<uint64_t>(st.st_size) >= limit) return Fail(error, "tooLarge");
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    size_t piece = std::min<size_t>(bytes.size() - done, size_t{1} << 30);
    ssize_t n = ::read(fd.get(), bytes.data() + done, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(error, ErrnoWord(errno));
    if (n == 0) return Fail(error, "ioError");  // the file shrank while it was read
    done += static_cast<size_t>(n);
  }
  owner.owner = static_cast<uint32_t>(st.st_uid);
  owner.mode = static_cast<uint32_t>(st.st_mode & 07777);
  // Both results are set only after the last byte is in; a failed read leaves the caller's values
  // alone.
  out = std::move(bytes);
  return true;
}

bool RestrictToOwner(const std::string& path, std::string* error) {
  Descriptor fd(OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return Fail(error, ErrnoWord(errno));
  // Sets the mode outright, so 0400 gains the write bit, where NarrowFileMode only takes bits
  // away.
  if (::fchmod(fd.get(), 0600) != 0) return Fail(error, ErrnoWord(errno));
  return true;
}

void NarrowFileMode(int fd, uint32_t mode) {
  struct stat status {};
  // With mode 0600, a file of 0644 becomes 0600, while one of 0400 has nothing extra and stays.
  if (::fstat(fd, &status) == 0 && status.st_uid == ::geteuid() && (status.st_mode & 07777 & ~mode) != 0) {
    ::fchmod(fd, static_cast<mode_t>(status.st_mode & mode & 07777));
  }
}

bool CreatePrivateFile(const std::string& path, std::string_view bytes, std::string* error) {
  return CreateNewFile(path, bytes, 0600, error);
}

bool CreateNewFile(const std::string& path, std::string_view bytes, unsigned mode, std::string* error,
                   bool* opened) {
  if (opened != nullptr) *opened = false;
  // O_EXCL fails on a name already taken, so the unlink further down is reached only after this
  // call made a file.
  int raw = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode));
  if (raw < 0) return Fail(error, ErrnoWord(errno));
  if (opened != nullptr) *opened = true;
  bool ok = true;
  int code = 0;
  {
    // The inner block closes the file before the result is judged; the errno is held in `code`,
    // since close and unlink may overwrite it.
    Descriptor fd(raw);
    size_t done = 0;
    while (ok && done < bytes.size()) {
      ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        // A write that returns 0 sets no errno, hence EIO.
        code = n < 0 ? errno : EIO;
      } else {
        done += static_cast<size_t>(n);
      }
    }
    if (ok && ::fsync(fd.get()) != 0) {
      ok = false;
      code = errno;
    }
  }
  if (!ok) {
    ::unlink(path.c_str());
    return Fail(error, ErrnoWord(code));
  }
  // The new name is an entry of the folder, which the file's own fsync need not store. The result
  // does not depend on this step.
  Descriptor folder(OpenRetrying(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return true;
}

bool KeepFolderPrivate(const std::string& path, uint32_t mode, std::string* error) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
    return Fail(error, ErrnoWord(errno));
  // EEXIST tells only that the name is taken; this open refuses a plain file or a link there.
  Descriptor fd(OpenRetrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return Fail(error, ErrnoWord(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Fail(error, ErrnoWord(errno));
  // A folder of 0755 with mode 0700 has 0055 extra and ends at 0700.
  const mode_t extra = st.st_mode & 07777 & ~static_cast<mode_t>(mode);
  if (st.st_uid == ::geteuid() && extra != 0 && ::fchmod(fd.get(), (st.st_mode & 07777) & ~extra) != 0) {
    return Fail(error, ErrnoWord(errno));
  }
  return true;
}

bool CanWriteFolder(const std::string& folder) {
  // AT_EACCESS asks for the effective user, whose rights count in real opens, where the default
  // asks for the real one.
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool CanOpenForWriting(const std::string& path) {
  Descriptor fd(OpenRetrying(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  return fd.get() >= 0;
}

}  // namespace tarv::platform
