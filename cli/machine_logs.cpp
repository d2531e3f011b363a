#include <cstdio>

#include "cli/sources.h"
#include "config/log_folders.h"
#include "platform/env.h"
#include "platform/files/files.h"

namespace tarv {

namespace {

// Where nginx and Apache write their logs on Debian and its kin (httpd on Red
// Hat's), under the platform root when one is set.
constexpr const char* kWebServerLogFolders[] = {"/var/log/nginx", "/var/log/apache2", "/var/log/httpd"};

std::vector<std::string> WebServerLogFolders() {
  std::vector<std::string> folders;
  for (const char* folder : kWebServerLogFolders) {
    const std::string path = platform::PlatformRoot() + folder;
    platform::FileInfo info;
    if (platform::GetFileInfo(path, info) && info.isDirectory) folders.push_back(path);
  }
  return folders;
}

}  // namespace

std::optional<int> ResolveThisMachine(CommandLine& line) {
  if (!line.reportThisMachine || !line.reportPaths.empty()) return std::nullopt;
  std::string note;
  std::vector<std::string> folders = LogFolderList(note);
  if (folders.empty() && note == "notFound") folders = WebServerLogFolders();
  if (folders.empty()) {
    std::string reason = note == "notFound"       ? "no IIS, and no folder of nginx or Apache"
                         : note == "accessDenied" ? "no access to applicationHost.config: run this as root"
                         : note == "noSites"      ? "IIS has no sites"
                                                  : note;
    std::fprintf(stderr,
                 "Tarv looked for the logs of this machine and found none: %s\n"
                 "  it looks at the folders in agent.paths, at the sites of IIS, and at /var/log/nginx,\n"
                 "  /var/log/apache2 and /var/log/httpd.\n"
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
