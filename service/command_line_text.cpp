/*
 * Turns an argument list into one line of text and back, so that splitting a joined line gives the
 * same arguments again.
 */
#include "service/service_manager.h"

namespace tarv::net {
namespace {

bool NeedsQuotes(const std::string& arg) {
  // An empty argument is quoted too, or it would vanish between two blanks.
  return arg.empty() || arg.find_first_of(" \t\"\\") != std::string::npos;
}

}  // namespace

std::string JoinCommandLine(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    if (!text.empty()) text += ' ';
    if (!NeedsQuotes(arg)) {
      text += arg;
      continue;
    }
    text += '"';
    for (char c : arg) {
      // Inside quotes these two are escaped: C:\my dir becomes "C:\\my dir". The splitter takes a
      // backslash as an escape only between quotes, so NeedsQuotes asks for quotes on one.
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text;
}

std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> args;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size()) break;
    std::string arg;
    bool quoted = false;
    for (; at < text.size(); ++at) {
      char c = text[at];
      if (quoted && c == '\\' && at + 1 < text.size()) {
        arg += text[++at];
      } else if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        arg += c;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace tarv::net
