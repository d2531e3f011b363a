// Reads the input as a known-hosts file. Every key found has a type and a
// key without blanks, and a fingerprint is empty or starts with its type.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ssh/host_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& key : tarv::ParseKnownHostKeys(text)) {
    const size_t blank = key.find(' ');
    if (blank == std::string::npos || blank == 0 || blank + 1 == key.size()) std::abort();
    if (key.find_first_of(" \t\r\n", blank + 1) != std::string::npos) std::abort();
    const std::string print = tarv::HostKeyFingerprint(key);
    if (!print.empty() && print.rfind(key.substr(0, blank) + " SHA256:", 0) != 0) std::abort();
  }
  return 0;
}
