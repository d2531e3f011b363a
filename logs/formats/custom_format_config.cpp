#include "logs/formats/custom_format.h"

namespace tarv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The format string of an Apache LogFormat line (the text after the
// directive's name): the first double-quoted text with its backslash escapes
// kept, and the nickname after it.
void ReadApacheDirective(std::string_view rest, std::string& formatText, std::string_view& nickname) {
  nickname = {};
  size_t open = rest.find('"');
  if (open == std::string_view::npos) return;
  size_t i = open + 1;
  while (i < rest.size() && rest[i] != '"') {
    if (rest[i] == '\\' && i + 1 < rest.size()) {
      formatText.append(rest.substr(i, 2));
      i += 2;
    } else {
      formatText.push_back(rest[i]);
      ++i;
    }
  }
  if (i == rest.size()) return;
  std::string_view after = rest.substr(i + 1);
  while (!after.empty() && IsBlank(after.front())) after.remove_prefix(1);
  while (!after.empty() && (IsBlank(after.back()) || after.back() == '\r')) after.remove_suffix(1);
  nickname = after;
}

// The quoted pieces of an nginx directive that starts at `text`, joined. The
// directive ends at the first ';' outside quotes; a backslash inside quotes
// keeps the byte after it (the escapes are decoded with the format). Returns
// where the directive ends.
size_t ReadNginxDirective(std::string_view text, std::string& formatText) {
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == 0) {
      if (c == ';') return i;
      if (c == '\'' || c == '"') quote = c;
    } else if (c == quote) {
      quote = 0;
    } else if (c == '\\' && i + 1 < text.size()) {
      formatText.append(text.substr(i, 2));
      ++i;
    } else {
      formatText.push_back(c);
    }
  }
  return text.size();
}

}  // namespace

bool FindLogFormatInConfig(std::string_view config, std::string_view name, std::string& formatText) {
  formatText.clear();
  if (config.empty()) return false;
  constexpr std::string_view kNginx = "log_format";
  constexpr std::string_view kApache = "LogFormat";
  size_t start = 0;
  while (start < config.size()) {
    size_t end = config.find('\n', start);
    if (end == std::string_view::npos) end = config.size();
    size_t p = start;
    while (p < end && IsBlank(config[p])) ++p;
    std::string_view line = config.substr(p, end - p);
    if (line.starts_with(kApache)) {
      std::string_view nickname;
      ReadApacheDirective(line.substr(kApache.size()), formatText, nickname);
      if (!name.empty() && nickname != name) formatText.clear();
    } else if (line.starts_with(kNginx)) {
      size_t q = kNginx.size();
      while (q < line.size() && IsBlank(line[q])) ++q;
      size_t nameEnd = q;
      while (nameEnd < line.size() && !IsBlank(line[nameEnd]) && line[nameEnd] != '\r') ++nameEnd;
      if (name.empty() || line.substr(q, nameEnd - q) == name) {
        // The search goes on after the directive, so that text it read is
        // never read again.
        size_t directiveEnd = p + ReadNginxDirective(config.substr(p), formatText);
        if (directiveEnd > end) {
          end = config.find('\n', directiveEnd);
          if (end == std::string_view::npos) end = config.size();
        }
      }
    }
    if (!formatText.empty()) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace tarv
