/*
 * Works out the folders and account name of the current user from environment variables and,
 * failing those, the password database. An empty variable counts as unset when a folder is chosen,
 * and TARV_PLATFORM_ROOT moves most folders below itself. Nothing is cached, so each call sees the
 * present environment.
 */
#include "platform/env.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tarv::platform {

std::optional<std::string> GetEnv(std::string_view name) {
  // getenv needs a terminated string, which a string_view doesn't promise.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Trailing slashes go because callers append "/...": "/data//" gives "/data", while a lone "/"
// stays.
std::string PlatformRoot() {
  auto root = GetEnv("TARV_PLATFORM_ROOT");
  if (!root || root->empty()) return {};
  while (root->size() > 1 && root->back() == '/') root->pop_back();
  return *root;
}

std::string ProgramDataFolder() { return PlatformRoot() + "/var/lib/tarv"; }

namespace {

// One field of the effective user's entry in the password database.
std::string PasswordEntryField(char* passwd::*field) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; 16384 then doubles at most six times, to 1 MiB.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (size_t{1} << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->*field == nullptr) return {};
  // The field points into buffer, so it is copied out before that is freed.
  return found->*field;
}

}  // namespace

std::string HomeFolder() {
  if (auto home = GetEnv("HOME"); home && !home->empty()) return *home;
  // Started without HOME (by cron, a service manager, env -i): the user's
  // entry in the password database says where home is.
  return PasswordEntryField(&passwd::pw_dir);
}

std::string AccountName() { return PasswordEntryField(&passwd::pw_name); }

std::string LocalAppDataFolder() {
  // Checked before the platform root, so LOCALAPPDATA wins even when a root is set.
  if (auto local = GetEnv("LOCALAPPDATA"); local && !local->empty()) return *local + "/Tarv";
  std::string root = PlatformRoot();
  if (!root.empty()) return root + "/localappdata/Tarv";
  if (auto xdg = GetEnv("XDG_DATA_HOME"); xdg && !xdg->empty()) return *xdg + "/tarv";
  std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/share/tarv";
}

std::string UserConfigFolder() {
  std::string root = PlatformRoot();
  if (!root.empty()) return root + "/config/tarv";
  if (auto xdg = GetEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return *xdg + "/tarv";
  std::string home = HomeFolder();
  return (home.empty() ? std::string("/root") : home) + "/.config/tarv";
}

}  // namespace tarv::platform
