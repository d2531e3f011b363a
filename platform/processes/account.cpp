/*
 * Looks up local accounts in the system's user and group databases, and hands files or folders
 * over to them. Both handover functions go through Give, which checks and changes one open
 * descriptor, so the path is resolved only once there.
 */
#include "platform/processes/account.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace tarv::platform {

bool ReadAccount(const std::string& nameOrNumber, Account& account) {
  if (nameOrNumber.empty()) return false;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may give -1 for no fixed limit; 16384 is then the starting size.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  uint32_t number = 0;
  auto [end, ec] = std::from_chars(nameOrNumber.data(), nameOrNumber.data() + nameOrNumber.size(), number);
  // The whole text must be digits: "1000" counts as a number, "1000x" does not.
  const bool numeric = ec == std::errc() && end == nameOrNumber.data() + nameOrNumber.size();
  for (;;) {
    int code = ::getpwnam_r(nameOrNumber.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // The name is tried first, so an account whose name is all digits wins over that uid.
    if (code == 0 && found == nullptr && numeric) {
      code = ::getpwuid_r(number, &entry, buffer.data(), buffer.size(), &found);
    }
    // ERANGE means the buffer was too small; it doubles until it has reached 1 MiB.
    if (code != ERANGE || buffer.size() >= (size_t{1} << 20)) break;
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return false;
  // The entry's strings lie in buffer, so they are copied out before it goes.
  account.name = found->pw_name;
  account.uid = static_cast<uint32_t>(found->pw_uid);
  account.gid = static_cast<uint32_t>(found->pw_gid);
  account.home = found->pw_dir != nullptr ? found->pw_dir : "";
  std::vector<gid_t> groups(32);
  int count = static_cast<int>(groups.size());
  while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0 && count < (1 << 16)) {
    // A failed call normally leaves the needed count; doubling covers a count that did not grow.
    groups.resize(static_cast<size_t>(count) > groups.size() ? static_cast<size_t>(count) : groups.size() * 2);
    count = static_cast<int>(groups.size());
  }
  account.groups.assign(groups.begin(), groups.begin() + std::min<size_t>(static_cast<size_t>(count), groups.size()));
  return true;
}

namespace {

// A negative mode leaves the permissions alone. Anything but a folder or a regular file with a
// single name is refused before its owner changes.
bool Give(const std::string& path, const Account& account, int flags, int mode) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | flags);
  if (fd < 0) return false;
  // A second name of the file could be one the account must never own.
  struct stat info {};
  const bool single = ::fstat(fd, &info) == 0 && (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && info.st_nlink == 1));
  const bool given = single && ::fchown(fd, account.uid, account.gid) == 0 && (mode < 0 || ::fchmod(fd, static_cast<mode_t>(mode)) == 0);
  ::close(fd);
  return given;
}

}  // namespace

bool MakeFolderForAccount(const std::string& path, const Account& account) {
  // An existing path passes here; O_DIRECTORY in Give then refuses it if it is not a folder.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return Give(path, account, O_DIRECTORY, 0700);
}

bool GiveToAccount(const std::string& path, const Account& account) { return Give(path, account, 0, -1); }

}  // namespace tarv::platform
