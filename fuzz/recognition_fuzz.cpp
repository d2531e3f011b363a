// Arbitrary bytes through the request recognition functions: the input is a
// path and, after the first NUL byte, a query.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logs/requests/recognition.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string_view path = input.substr(0, nul);
  std::string_view query = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  uint32_t pathClass = tarv::ClassifyPath(path);
  Check(pathClass < 64);
  Check((pathClass & tarv::kPathLoginPage) == 0 || (pathClass & tarv::kPathLogin) != 0);
  Check(tarv::ClassifyPath(path.substr(0, 512)) == pathClass);

  uint32_t attacks = tarv::FindAttackPattern(path, query);
  Check(attacks < 16);

  std::string_view card = tarv::FindCardNumber(input);
  if (!card.empty()) {
    Check(card.data() >= input.data() && card.data() + card.size() <= input.data() + input.size());
    // Digits, or digit groups behind one kind of separator: it begins and
    // ends with a digit.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t digits = 0;
    for (char c : card) digits += digit(c);
    Check(digits >= 13 && card.size() <= 19 + 4 * 3 && digit(card.front()) && digit(card.back()));
    // Once starred, the text holds no card number.
    std::string starred(input);
    tarv::StarRemainingCards(starred, starred.data());
    Check(tarv::FindCardNumber(starred).empty());
  }
  tarv::IsEncodedSecretKey(path);

  tarv::IsSecretKey(path);
  tarv::IsSecretKey(query);
  tarv::LooksLikeTimestamp(path);
  tarv::LooksLikeTimestamp(query);
  return 0;
}
