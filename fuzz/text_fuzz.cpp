// Text from outside (log fields, paths, command lines) through the
// conversions and name helpers: no crash, and the stated properties hold.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);

  // After one conversion the text is well-formed, so a round trip is exact.
  std::u16string utf16 = tarv::ToUtf16(input);
  std::string utf8 = tarv::ToUtf8(utf16);
  if (tarv::ToUtf16(utf8) != utf16) std::abort();
  if (tarv::ToUtf8(tarv::ToUtf16(utf8)) != utf8) std::abort();
  std::u16string units(reinterpret_cast<const char16_t*>(data), size / 2);
  if (tarv::ToUtf8(tarv::ToUtf16(tarv::ToUtf8(units))) != tarv::ToUtf8(units)) std::abort();

  std::string name = tarv::SafeNamePart(input);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) std::abort();
  if (tarv::FileNameOf(input).find_first_of("/\\") != std::string::npos) std::abort();

  uint32_t out = 0;
  if (tarv::ParseUIntInRange(input.c_str(), 10, 60000, out) && (out < 10 || out > 60000)) std::abort();
  return 0;
}
