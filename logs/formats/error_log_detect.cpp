/*
 * Judges a head by its first non-empty line alone, comparing the start of that line with the fixed
 * layout of an nginx and then of an Apache error line.
 */
#include "logs/formats/error_log_detect.h"

#include <algorithm>

namespace tarv {
namespace {

// `shape`: 'd' a digit, 'a' a letter, ' ' a blank, anything else itself.
bool Matches(std::string_view text, std::string_view shape) {
  // This check comes first because the loop indexes `text` by positions of the shape.
  if (text.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    const char want = shape[i];
    if (want == 'd' ? (c < '0' || c > '9')
                    : want == 'a' ? !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) : c != want) {
      return false;
    }
  }
  return true;
}

bool NginxLine(std::string_view line) {
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd [";
  if (!Matches(line, kShape)) return false;
  line.remove_prefix(kShape.size());
  // The closing bracket is part of each level, so "error]" matches but a longer word that starts
  // with "error" does not.
  constexpr std::string_view kLevels[] = {"emerg]", "alert]", "crit]", "error]",
                                          "warn]",  "notice]", "info]", "debug]"};
  return std::any_of(std::begin(kLevels), std::end(kLevels),
                     [line](std::string_view level) { return line.substr(0, level.size()) == level; });
}

bool ApacheLine(std::string_view line) {
  constexpr std::string_view kShape = "[aaa aaa dd dd:dd:dd";
  if (!Matches(line, kShape)) return false;
  line.remove_prefix(kShape.size());
  // An optional fraction of the second.
  if (!line.empty() && line.front() == '.') {
    line.remove_prefix(1);
    while (!line.empty() && line.front() >= '0' && line.front() <= '9') line.remove_prefix(1);
  }
  // From "[Tue Dec 01 10:00:00.123456 2026] [core:error]" the shape took 20 bytes and the fraction
  // 7, which leaves " 2026] [core:error]" to match here.
  return Matches(line, " dddd] [");
}

}  // namespace

bool LooksLikeServerErrorLog(std::string_view head) {
  while (!head.empty() && (head.front() == '\n' || head.front() == '\r')) head.remove_prefix(1);
  // Without a '\n', find gives npos and the whole head counts as the line.
  const std::string_view line = head.substr(0, head.find('\n'));
  return NginxLine(line) || ApacheLine(line);
}

}  // namespace tarv
