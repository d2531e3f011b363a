#include <optional>
#include <string>

#include "core/files.h"
#include "platform/crypto/sha256.h"
#include "platform/env.h"
#include "ssh/ssh_logs.h"

namespace tarv {
namespace {

// The readable part; the digest after it keeps targets apart.
constexpr size_t kFolderNameUnits = 100;
constexpr size_t kDigestBytes = 8;

// The UTF-16 code units of the UTF-8 sequence that starts with `lead`.
size_t Utf16Units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

bool ContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Hex of the first bytes of SHA-256 over user, host, port and path, each
// ended by a NUL (none of them holds one), so no two targets share it.
std::string TargetDigest(const SshTarget& target) {
  platform::Sha256Hasher hasher;
  const std::string port = std::to_string(target.port);
  for (const std::string* part : {&target.user, &target.host, &port, &target.path}) {
    hasher.Add(part->c_str(), part->size() + 1);
  }
  platform::Sha256Digest digest{};
  hasher.Finish(digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < kDigestBytes; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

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
  std::string name = (target.user.empty() ? "" : target.user + "@") + target.host + "_" +
                     std::to_string(target.port) + target.path;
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
  return name + "-" + TargetDigest(target);
}

}  // namespace tarv
