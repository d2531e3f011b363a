#include <optional>
#include <string>

#include "core/files.h"
#include "platform/env.h"
#include "ssh/ssh_logs.h"

namespace tarv {
namespace {

constexpr size_t kFolderNameUnits = 120;

// The UTF-16 code units of the UTF-8 sequence that starts with `lead`.
size_t Utf16Units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

bool ContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string SshCacheDir() {
  std::string root;
  if (std::optional<std::string> given = platform::GetEnv("TARV_SSH_CACHE"); given && !given->empty()) {
    root = *given;
  } else {
    const std::string local = platform::LocalAppDataFolder();
    if (local.empty()) return {};
    root = local + "/ssh";
  }
  return CreateDirectories(root) ? root : std::string();
}

std::string SshCacheFolderName(const SshTarget& target) {
  std::string name = target.host + "_" + target.path;
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/:*?\"<>| ").find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  // At most 120 characters as UTF-16 counts them, never cut inside one.
  size_t units = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (ContinuationByte(c)) continue;
    units += Utf16Units(c);
    if (units > kFolderNameUnits) {
      name.resize(i);
      break;
    }
  }
  return name;
}

}  // namespace tarv
