// The JSON-lines parser on arbitrary lines, under the format its first line
// gives (or an empty one), and the ISO time rule on each line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/line_parser_fuzz.h"
#include "logs/formats/json_lines_detect.h"
#include "logs/formats/json_lines_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> keys;
  tarv::ExtractJsonKeys(text.substr(0, text.find('\n')), keys);
  tarv::LineFormat format = tarv::BuildJsonFormat(keys);
  tarv::fuzz::ParseLines(text, tarv::ParseJsonLine, format);

  // The ISO rule reads its 25 bytes only when they are there.
  for (size_t length = 0; length <= 25 && length <= size; ++length) {
    std::vector<char> value(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    uint32_t date = 0, seconds = 0;
    if (tarv::DecodeIsoTime(tarv::Slice{value.data(), value.size()}, date, seconds)) {
      tarv::fuzz::Check(seconds < 86400 && date >= 101);
    }
  }
  return 0;
}
