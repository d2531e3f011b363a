#include <cstdio>
#include <string_view>

#include "cli/sources.h"
#include "core/files.h"
#include "logs/formats/custom_format.h"
#include "platform/files/files.h"

namespace tarv {
namespace {

// The directive as it stands in nginx.conf ("log_format main '...';") or in
// Apache's configuration ("LogFormat \"...\" combined"), rather than only
// the format between its quotes.
bool IsDirectiveLine(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  text.remove_prefix(start);
  return text.starts_with("log_format ") || text.starts_with("log_format\t") || text.starts_with("LogFormat ") ||
         text.starts_with("LogFormat\t");
}

}  // namespace

std::optional<int> ResolveLogFormat(CommandLine& line) {
  const std::string& given = line.logFormat;
  if (given.empty()) return std::nullopt;
  std::string formatLine = given;
  platform::FileInfo info;
  if (!platform::GetFileInfo(given, info)) {
    // No such file: a text with a variable is the format line itself; one
    // that looks like a path was meant as a file.
    bool hasVariable = given.find_first_of("$%") != std::string::npos;
    if (!hasVariable && given.find_first_of("\\/") != std::string::npos) {
      std::fprintf(stderr,
                   "--log-format: there is no file %s; give the log_format or LogFormat line itself, or the "
                   "path of the configuration file it stands in\n",
                   given.c_str());
      return 2;
    }
    if (IsDirectiveLine(given) && !FindLogFormatInConfig(given, line.logFormatName, formatLine)) {
      if (line.logFormatName.empty()) {
        std::fprintf(stderr, "--log-format: the log_format or LogFormat line holds no format in quotes\n");
      } else {
        std::fprintf(stderr, "--log-format: the line given is not the log_format or LogFormat named %s\n",
                     line.logFormatName.c_str());
      }
      return 2;
    }
  } else {
    std::string text;
    if (!ReadWholeFile(given, text) || text.empty()) {
      std::fprintf(stderr, "cannot read %s\n", given.c_str());
      return 2;
    }
    if (!FindLogFormatInConfig(text, line.logFormatName, formatLine)) {
      std::fprintf(stderr, "no %s in %s\n",
                   line.logFormatName.empty() ? "log_format or LogFormat line" : line.logFormatName.c_str(),
                   given.c_str());
      return 2;
    }
  }
  std::string error;
  if (!ParseLogFormat(formatLine, line.scanOptions.givenFormat, error)) {
    std::fprintf(stderr, "--log-format: %s\n", error.c_str());
    return 2;
  }
  return std::nullopt;
}

}  // namespace tarv
