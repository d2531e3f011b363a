// Custom formats on arbitrary bytes: the whole input as a configuration to
// search, its first line as a format string, and the other lines read under
// that format when it is valid.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/line_parser_fuzz.h"
#include "logs/formats/custom_format.h"

namespace {

using tarv::fuzz::Check;

void CheckFormat(const tarv::LineFormat& format) {
  const size_t columns = format.columnNames.size();
  Check(format.steps.size() == columns + 1 && format.steps.back().field == tarv::kStepEnd);
  for (size_t i = 0; i < columns; ++i)
    Check(format.steps[i].field >= -1 && format.steps[i].field < tarv::kFieldCount);
  for (int32_t column : format.fieldColumn) Check(column >= -1 && column < static_cast<int64_t>(columns));
  Check(format.fieldColumn[tarv::kFieldDate] >= 0 && format.fieldColumn[tarv::kFieldTime] >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string found;
  for (std::string_view name : {std::string_view(), std::string_view("main"), std::string_view("combined")}) {
    if (tarv::FindLogFormatInConfig(text, name, found)) {
      Check(!found.empty() && found.size() <= size);
      tarv::LineFormat format;
      std::string error;
      if (tarv::ParseLogFormat(found, format, error)) CheckFormat(format);
    } else {
      Check(found.empty());
    }
  }

  const size_t firstEnd = text.find('\n');
  tarv::LineFormat format;
  std::string error;
  if (!tarv::ParseLogFormat(text.substr(0, firstEnd), format, error)) {
    Check(!error.empty() && !format.valid);
    return 0;
  }
  CheckFormat(format);
  if (firstEnd != std::string_view::npos)
    tarv::fuzz::ParseLines(text.substr(firstEnd + 1), tarv::ParseCustomLine, format);
  return 0;
}
