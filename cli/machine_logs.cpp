/*
 * Finds this machine's own log folders when a report was asked for without a path, and stores the
 * readable ones as the report paths. The folders come from LogFolderList, or from the web servers'
 * folders when that finds no IIS. The run goes on if at least one folder can be read, and
 * otherwise ends with 1.
 */
#include <cstdio>

#include "cli/sources.h"
#include "config/log_folders.h"
#include "platform/files/files.h"
#include "scan/sources.h"

namespace tarv {

std::optional<int> ResolveThisMachine(CommandLine& line) {
  if (!line.reportThisMachine || !line.reportPaths.empty()) return std::nullopt;
  std::string note;
  std::vector<std::string> folders = LogFolderList(note);
  // Just "notFound" leads to the second search; with "accessDenied" or "noSites" the note survives
  // to explain the failure below.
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
  // The folders this account may read are read; each other one is named with
  // who may read it, and fails the run.
  std::vector<std::string> readable;
  std::vector<std::string> refused;
  for (std::string& folder : folders) {
    std::string sentence = PermissionDeniedSentence(folder);
    if (sentence.empty()) {
      readable.push_back(std::move(folder));
    } else {
      refused.push_back(std::move(sentence));
    }
  }
  // With three folders and one refused, two are read and the count is 1, kept in the command line
  // for after the report.
  line.foldersRefused = refused.size();
  if (!readable.empty()) {
    std::fprintf(stderr, "Tarv: reading the logs of this machine (%zu folder%s)\n", readable.size(),
                 readable.size() == 1 ? "" : "s");
    for (const std::string& folder : readable) std::fprintf(stderr, "  %s\n", folder.c_str());
  }
  for (const std::string& sentence : refused) std::fprintf(stderr, "Tarv: not read: %s\n", sentence.c_str());
  if (readable.empty()) return 1;
  line.reportPaths = std::move(readable);
  return std::nullopt;
}

}  // namespace tarv
