// The access-log parser on arbitrary lines: the first byte picks the layout
// (bit 0 vhost first, bit 1 combined, the rest the response-time column).
#include <cstdint>
#include <string_view>

#include "fuzz/line_parser_fuzz.h"
#include "logs/formats/access_log_detect.h"
#include "logs/formats/ncsa_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const uint8_t kind = data[0];
  tarv::LineFormat format =
      tarv::BuildNcsaFormat(kind & 1, (kind & 2) != 0, static_cast<uint8_t>((kind >> 2) % 3));
  tarv::fuzz::ParseLines(text, tarv::ParseNcsaLine, format);

  // The shared rules on the whole text as one value.
  tarv::Slice value{text.data(), text.size()};
  tarv::LogRecord record;
  tarv::SplitRequestLine(record, value);
  tarv::fuzz::Check(record.uriStem.length + record.uriQuery.length + record.protocolVersion.length <=
                    text.size());
  tarv::SecondsToMs(value);
  tarv::MicrosToMs(value);
  return 0;
}
