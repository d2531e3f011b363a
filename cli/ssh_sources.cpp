#include <cstdio>

#include "cli/secret_input.h"
#include "cli/sources.h"
#include "config/ssh_target.h"
#include "platform/console.h"

namespace tarv {

std::optional<int> FetchSshSources(CommandLine& line) {
  const std::vector<std::string>* lists[] = {&line.reportPaths, &line.comparePaths, &line.searchPaths,
                                             &line.summaryPaths};
  for (const std::vector<std::string>* list : lists) {
    for (const std::string& path : *list) {
      SshTarget target;
      if (!ParseSshUrl(path, target)) continue;
      // Asked once, before any fetch, and only when an address needs it.
      if (line.sshPassword) {
        std::string password = ReadSecretFromConsole("SSH password: ");
        bool given = !password.empty();
        platform::WipeBytes(password);
        if (!given) {
          std::fputs("no password given\n", stderr);
          return 1;
        }
      }
      std::fprintf(stderr, "cannot read %s: fetching logs over ssh is not available in this build\n",
                   path.c_str());
      return 1;
    }
  }
  return std::nullopt;
}

}  // namespace tarv
