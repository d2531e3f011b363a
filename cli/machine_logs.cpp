#include <cstdio>

#include "cli/sources.h"
#include "config/log_folders.h"

namespace tarv {

std::optional<int> ResolveThisMachine(CommandLine& line) {
  if (!line.reportThisMachine || !line.reportPaths.empty()) return std::nullopt;
  std::string note;
  std::vector<std::string> folders = LogFolderList(note);
  if (folders.empty()) {
    std::string reason = note == "notFound"       ? "this machine has no IIS"
                         : note == "accessDenied" ? "no access to applicationHost.config: run this as an administrator"
                         : note == "noSites"      ? "IIS has no sites"
                                                  : note;
    std::fprintf(stderr,
                 "Tarv looked for the logs of this machine and found none: %s\n"
                 "  it looks at the folders in agent.paths, and at the sites of IIS with the HTTP.sys error log.\n"
                 "  give a path yourself: tarv --report <file or folder>\n",
                 reason.c_str());
    return 1;
  }
  std::fprintf(stderr, "Tarv: reading the logs of this machine (%zu folder%s)\n", folders.size(),
               folders.size() == 1 ? "" : "s");
  for (const std::string& folder : folders) std::fprintf(stderr, "  %s\n", folder.c_str());
  line.reportPaths = std::move(folders);
  return std::nullopt;
}

}  // namespace tarv
