/*
 * Turns a refused argument into one line on standard error and the exit code 2, which the modes
 * return as it is.
 */
#include "cli/arg_error.h"

#include <cstdio>
#include <string>

#include "core/text.h"
#include "platform/files/files.h"

namespace tarv {

int ArgError(std::string_view message, std::string_view argument) {
  std::string line;
  line.reserve(message.size() + argument.size() + 3);
  // The argument as typed may hold what drives or reorders a terminal.
  line.append(message).append(": ").append(VisibleText(argument)).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 2;
}

std::optional<int> RefuseMissingStore(const std::string& folder) {
  platform::FileInfo info;
  // An empty folder means --store was not given and passes; a path to something other than a
  // folder is refused.
  if (folder.empty() || (platform::GetFileInfo(folder, info) && info.isDirectory)) return std::nullopt;
  return ArgError("--store names no folder", folder);
}

}  // namespace tarv
