/*
 * Chooses a file's format from one read of its head, trying a '#' header first, then an access
 * log, then JSON lines; the first that applies decides.
 */
#include "logs/formats/formats.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/files/files.h"

namespace tarv {
namespace {

// The last directive of the header of '#' lines that starts the text.
LineFormat FormatOfW3cHeader(std::string_view text) {
  LineFormat result;
  size_t pos = 0;
  while (pos < text.size() && text[pos] == '#') {
    size_t end = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // A later directive replaces an earlier one, and a header without a directive leaves the
    // default format.
    if (IsFieldsDirective(line)) result = ParseFieldsDirective(line);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return result;
}

}  // namespace

LineFormat SniffFormat(const std::string& path) {
  LineFormat result;
  platform::InputFile file;
  if (!file.Open(path)) return result;
  file.AdviseSequential();
  std::vector<char> buffer(kSniffBytes);
  int64_t read = file.ReadAt(0, buffer.data(), buffer.size());
  if (read < 0) return result;
  std::string_view text(buffer.data(), static_cast<size_t>(read));
  // The mark has to go before the next test, or a '#' behind it would not be seen as the first
  // byte.
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  if (text.empty() || text[0] == '#') return FormatOfW3cHeader(text);
  if (DetectAccessLog(text, result)) return result;
  // The return value can be ignored: on false the detector leaves `result` at its default, which
  // is the answer for an unrecognised file.
  DetectJsonLines(text, result);
  return result;
}

bool HasTimeLocalColumn(const LineFormat& format) {
  return std::find(format.columnNames.begin(), format.columnNames.end(), "time_local") !=
         format.columnNames.end();
}

}  // namespace tarv
