/*
 * Looks a certificate up by thumbprint with a linear search through a folder of PEM files. The
 * store name picks the folder, and each candidate is read whole, parsed and compared as
 * hexadecimal text. Nothing is cached, so every lookup reads the disk again.
 */
#include "platform/stand_ins/certificate_store.h"

#include <cstdio>

#include "platform/env.h"
#include "platform/files/files.h"

namespace tarv::platform {
namespace {

// A certificate file larger than this is no certificate.
constexpr uint64_t kMaxPemBytes = 1u << 20;

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// The name becomes a folder name in a path, so separators and dots are refused: "..", "a/b" and
// "a.b" all fail.
bool IsPlainWord(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool ReadPem(const std::string& path, std::string& out) {
  InputFile file;
  uint64_t size = 0;
  if (!file.Open(path) || !file.Size(size) || size > kMaxPemBytes) return false;
  out.resize(static_cast<size_t>(size));
  const int64_t n = file.ReadAt(0, out.data(), out.size());
  // A short read fails, so a partly read file never reaches the parser.
  return n == static_cast<int64_t>(size);
}

// Two digits a byte with no separators: {0x0A, 0xFF} gives "0AFF". The comparison with the parsed
// thumbprint is exact, so both must keep this form.
std::string HexUpper(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

}  // namespace

bool FindStoreCertificate(const std::string& storeName, bool currentUser, const std::vector<uint8_t>& hash,
                          CertificateDetails& out) {
  if (!IsPlainWord(storeName) || hash.empty()) return false;
  std::string folder = (currentUser ? LocalAppDataFolder() : ProgramDataFolder()) + "/certs";
  if (!EqualsIgnoringCase(storeName, "MY")) folder += "/" + storeName;
  std::vector<DirEntry> entries;
  if (!ListDirectory(folder, entries)) return false;
  const std::string wanted = HexUpper(hash);
  for (const DirEntry& entry : entries) {
    const std::string& name = entry.name;
    // At least five characters, so a file named just ".pem" is passed over; the suffix must be
    // lower case.
    if (!entry.info.isRegular || name.size() < 5 || name.compare(name.size() - 4, 4, ".pem") != 0) continue;
    std::string pem;
    CertificateDetails details;
    // A file that cannot be read or parsed does not end the search; the first match in listing
    // order wins.
    if (ReadPem(folder + "/" + name, pem) && ReadCertificate(pem, details) && details.thumbprint == wanted) {
      out = details;
      return true;
    }
  }
  return false;
}

}  // namespace tarv::platform
