/*
 * Finds what stops this process from reading a path by testing access from the top folder
 * downwards and describing the first place that answers EACCES. Refuses does the testing with the
 * effective ids, and Describe fills the result with names, or numbers where no name is found.
 */
#include "platform/files/read_refusal.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files/files.h"
#include "platform/processes/account.h"

namespace tarv::platform {
namespace {

std::string OwnerName(uid_t uid) {
  Account account;
  return ReadAccount(std::to_string(uid), account) ? account.name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_name;
  return std::to_string(gid);
}

bool Refuses(const std::string& path, int mode) {
  // Other errors, such as a missing name, do not count as a refusal.
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0 && errno == EACCES;
}

bool Describe(const std::string& path, ReadRefusal& refusal) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  refusal.path = path;
  refusal.owner = OwnerName(info.st_uid);
  refusal.group = GroupName(info.st_gid);
  refusal.groupMayRead = (info.st_mode & S_IRGRP) != 0;
  return true;
}

}  // namespace

bool FindReadRefusal(const std::string& path, ReadRefusal& refusal) {
  const std::string full = AbsolutePath(path);
  // Every folder above the path must let this process pass through.
  for (size_t slash = full.find('/', 1); slash != std::string::npos; slash = full.find('/', slash + 1)) {
    // For "/a/b/c" this tests "/a", then "/a/b"; the search starts at 1 to pass over the root's
    // slash.
    const std::string folder = full.substr(0, slash);
    if (Refuses(folder, X_OK)) return Describe(folder, refusal);
  }
  struct stat info {};
  if (::stat(full.c_str(), &info) != 0) return false;
  // A folder is read by listing it and entering it.
  const int mode = S_ISDIR(info.st_mode) ? R_OK | X_OK : R_OK;
  // `refusal` is filled only when access is refused.
  return Refuses(full, mode) && Describe(full, refusal);
}

}  // namespace tarv::platform
