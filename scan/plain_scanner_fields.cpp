#include <string>
#include <string_view>

#include "logs/formats/w3c_fields.h"
#include "platform/files/files.h"
#include "scan/plain_scanner.h"

namespace tarv {
namespace {

constexpr uint64_t kWindow = 1048576;
constexpr uint64_t kLongestDirective = 65536;  // a longer "#Fields:" line is not looked at

// The whole line that starts at offset, up to its LF or the file's end; false
// when it is longer than kLongestDirective or cannot be read.
bool ReadLineAt(platform::InputFile& file, uint64_t offset, std::string& line, uint64_t& bytesRead) {
  line.resize(kLongestDirective + 1);
  const int64_t got = file.ReadAt(offset, line.data(), line.size());
  if (got < 0) return false;
  bytesRead += static_cast<uint64_t>(got);
  line.resize(static_cast<size_t>(got));
  const size_t lf = line.find('\n');
  if (lf == std::string::npos) return line.size() <= kLongestDirective;
  line.resize(lf);
  return true;
}

// Whether offset is just behind a byte-order mark at the start of the file,
// which makes it the start of the first line.
bool AfterByteOrderMark(platform::InputFile& file, uint64_t offset) {
  if (offset != kUtf8Bom.size()) return false;
  char head[kUtf8Bom.size()];
  return file.ReadAt(0, head, sizeof head) == static_cast<int64_t>(sizeof head) &&
         std::string_view(head, sizeof head) == kUtf8Bom;
}

}  // namespace

bool FindFieldsLineBefore(const std::string& path, uint64_t begin, uint64_t border, uint64_t limit,
                          FieldsSection& found, uint64_t& bytesRead) {
  platform::InputFile file;
  if (!file.Open(path)) return false;
  const uint64_t floor = border - begin > limit ? border - limit : begin;
  std::string window;
  std::string line;
  uint64_t high = border;
  while (high > floor) {
    const uint64_t low = high - floor > kWindow ? high - kWindow : floor;
    // One byte more in front, to tell whether the first byte starts a line.
    const uint64_t readFrom = low > 0 ? low - 1 : 0;
    window.resize(static_cast<size_t>(high - readFrom));
    if (file.ReadAt(readFrom, window.data(), window.size()) != static_cast<int64_t>(window.size()))
      return false;
    bytesRead += window.size();
    for (uint64_t at = high; at > low; --at) {
      const uint64_t start = at - 1;
      if (window[start - readFrom] != '#') continue;
      if (start > 0 && window[start - 1 - readFrom] != '\n' && !AfterByteOrderMark(file, start)) continue;
      // The window holds the line unless it runs on past the window's end.
      const size_t inWindow = static_cast<size_t>(start - readFrom);
      const size_t lf = window.find('\n', inWindow);
      if (lf != std::string::npos) {
        line.assign(window, inWindow, lf - inWindow);
      } else if (!ReadLineAt(file, start, line, bytesRead)) {
        return false;
      }
      if (!IsFieldsDirective(line)) continue;
      found.offset = start;
      found.format = ParseFieldsDirective(line);
      return true;
    }
    high = low;
  }
  return false;
}

}  // namespace tarv
