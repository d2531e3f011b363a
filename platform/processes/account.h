#pragma once

// A local account as a process started for it needs it: its ids, groups and
// home, and folders made over to it.

#include <cstdint>
#include <string>
#include <vector>

namespace tarv::platform {

struct Account {
  std::string name;
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::vector<uint32_t> groups;  // every group it belongs to, its own included
  std::string home;
};

// The account by name, or by number; false when there is no such account.
bool ReadAccount(const std::string& nameOrNumber, Account& account);

// The folder exists (made when missing, its parent must exist), belongs to
// the account and is open to it alone (0700); links are not followed.
bool MakeFolderForAccount(const std::string& path, const Account& account);

// The existing file or folder now belongs to the account; its mode stays.
bool GiveToAccount(const std::string& path, const Account& account);

}  // namespace tarv::platform
