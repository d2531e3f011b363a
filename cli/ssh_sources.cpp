#include <cstdio>
#include <string>

#include "cli/secret_input.h"
#include "cli/sources.h"
#include "config/registry.h"
#include "config/ssh_passwords.h"
#include "config/ssh_target.h"
#include "platform/console.h"
#include "ssh/ssh_logs.h"

namespace tarv {
namespace {

std::string Amount(uint64_t bytes) {
  char text[64];
  if (bytes == 0) return "nothing new";
  if (bytes >= (1u << 20)) {
    std::snprintf(text, sizeof text, "%.1f MB fetched", static_cast<double>(bytes) / 1048576.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f KB fetched", static_cast<double>(bytes) / 1024.0);
  }
  return text;
}

// Fetches one address into the cache and puts the local folder in its place.
std::optional<int> FetchOne(std::string& path, const SshTarget& target, SshOptions options,
                            const std::string& typedPassword) {
  options.password = !typedPassword.empty() ? typedPassword
                                            : LookupSshPassword(target.user, target.host, target.port);
  const std::string root = SshCacheDir();
  if (root.empty()) {
    platform::WipeBytes(options.password);
    std::fputs("cannot find a folder for the files fetched over ssh: LOCALAPPDATA is not set\n", stderr);
    return 1;
  }
  std::string localFolder, error;
  uint64_t bytes = 0;
  bool fetched = FetchSshLogs(target, root, options, localFolder, bytes, error);
  platform::WipeBytes(options.password);
  if (!fetched) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::fprintf(stderr, "Tarv: %s: %s over ssh, in %s\n", path.c_str(), Amount(bytes).c_str(), localFolder.c_str());
  path = localFolder;
  return std::nullopt;
}

}  // namespace

std::optional<int> FetchSshSources(CommandLine& line) {
  SshOptions options;
  options.keyFile = !line.sshKeyFile.empty() ? line.sshKeyFile : ReadRegString("SshKeyFile");
  options.knownHostsFile = !line.sshKnownHosts.empty() ? line.sshKnownHosts : ReadRegString("SshKnownHosts");
  options.batch = true;
  std::string typed;
  bool asked = false;
  std::vector<std::string>* lists[] = {&line.reportPaths, &line.comparePaths, &line.searchPaths, &line.summaryPaths};
  std::optional<int> ended;
  for (std::vector<std::string>* list : lists) {
    for (std::string& path : *list) {
      SshTarget target;
      if (!ParseSshUrl(path, target)) continue;
      // Asked once, before any fetch, and only when an address needs it.
      if (line.sshPassword && !asked) {
        asked = true;
        typed = ReadSecretFromConsole("SSH password: ");
        if (typed.empty()) {
          std::fputs("no password given\n", stderr);
          return 1;
        }
      }
      ended = FetchOne(path, target, options, typed);
      if (ended) break;
    }
    if (ended) break;
  }
  platform::WipeBytes(typed);
  return ended;
}

}  // namespace tarv
