#include "platform/env.h"

#include <cstdlib>

namespace tarv::platform {

std::optional<std::string> GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string PlatformRoot() {
  auto root = GetEnv("TARV_PLATFORM_ROOT");
  if (!root || root->empty()) return {};
  while (root->size() > 1 && root->back() == '/') root->pop_back();
  return *root;
}

std::string ProgramDataFolder() { return PlatformRoot() + "/var/lib/tarv"; }

std::string LocalAppDataFolder() {
  if (auto local = GetEnv("LOCALAPPDATA"); local && !local->empty()) return *local + "/Tarv";
  std::string root = PlatformRoot();
  if (!root.empty()) return root + "/localappdata/Tarv";
  if (auto xdg = GetEnv("XDG_DATA_HOME"); xdg && !xdg->empty()) return *xdg + "/tarv";
  auto home = GetEnv("HOME");
  return (home && !home->empty() ? *home : std::string("/root")) + "/.local/share/tarv";
}

std::string UserConfigFolder() {
  std::string root = PlatformRoot();
  if (!root.empty()) return root + "/config/tarv";
  if (auto xdg = GetEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return *xdg + "/tarv";
  auto home = GetEnv("HOME");
  return (home && !home->empty() ? *home : std::string("/root")) + "/.config/tarv";
}

}  // namespace tarv::platform
