// Arbitrary bytes through the request recognition functions: the input is a
// path and, after the first NUL byte, a query.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "analysis/recognition.h"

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
    Check(card.size() >= 13 && card.size() <= 19);
    for (char c : card) Check(c >= '0' && c <= '9');
  }

  tarv::IsSecretKey(path);
  tarv::IsSecretKey(query);
  tarv::LooksLikeTimestamp(path);
  tarv::LooksLikeTimestamp(query);
  return 0;
}
