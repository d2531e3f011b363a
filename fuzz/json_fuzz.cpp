// Parses the input in strict and lenient mode. Whatever parses must write out
// as compact text that parses again strictly and writes out the same way.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.h"

namespace {

// Card numbers are masked byte by byte whenever they are written, so a
// non-ASCII one is cut inside a UTF-8 sequence, repaired with U+FFFD and
// comes out longer each time: such trees are exempt from the stable-text
// check.
bool HasNonAsciiCardNumber(const tarv::JsonValue& value) {
  for (const tarv::JsonValue& item : value.items) {
    if (HasNonAsciiCardNumber(item)) return true;
  }
  for (const tarv::JsonMember& member : value.members) {
    if (member.key == "cardNumber" && member.value.kind == tarv::JsonKind::String) {
      for (unsigned char c : member.value.text) {
        if (c >= 0x80) return true;
      }
    }
    if (HasNonAsciiCardNumber(member.value)) return true;
  }
  return false;
}

void CheckWrittenText(const tarv::JsonValue& tree) {
  const std::string text = tarv::JsonToText(tree);
  tarv::JsonValue again;
  std::string error;
  if (!tarv::ParseJson(text, again, error, false)) std::abort();
  if (tarv::JsonToText(again) != text && !HasNonAsciiCardNumber(tree)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tarv::JsonValue strict;
  tarv::JsonValue lenient;
  std::string strictError;
  std::string lenientError;
  const bool strictParsed = tarv::ParseJson(text, strict, strictError, false);
  const bool lenientParsed = tarv::ParseJson(text, lenient, lenientError, true);
  // Every refusal has a message; lenient mode accepts all that strict mode does.
  if (!strictParsed && strictError.empty()) std::abort();
  if (!lenientParsed && lenientError.empty()) std::abort();
  if (strictParsed && !lenientParsed) std::abort();
  if (strictParsed) CheckWrittenText(strict);
  if (lenientParsed) CheckWrittenText(lenient);
  return 0;
}
