#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/arg_error.h"
#include "cli/secret_input.h"
#include "cli/sources.h"
#include "config/registry.h"
#include "config/ssh_passwords.h"
#include "config/ssh_target.h"
#include "platform/console.h"
#include "scan/path_text.h"
#include "ssh/ssh_logs.h"

namespace tarv {
namespace {

// 1536 bytes give "1.5 KB fetched" and 1572864 give "1.5 MB fetched"; the step from KB to MB is at
// 1048576 bytes.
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
                            const std::string& typedPassword, std::vector<SourceFile>& unread) {
  // A typed password goes before a stored one. options is this call's own copy, so the password is
  // not carried over to the next address.
  options.password = !typedPassword.empty() ? typedPassword
                                            : LookupSshPassword(target.user, target.host, target.port);
  const std::string root = SshCacheDir();
  if (root.empty()) {
    platform::WipeBytes(options.password);
    std::fputs(
        "cannot make a folder for the files fetched over ssh: set HOME, XDG_DATA_HOME or TARV_SSH_CACHE to a "
        "folder that may be written\n",
        stderr);
    return 1;
  }
  std::string localFolder, error;
  uint64_t bytes = 0;
  std::vector<SkippedRemoteFile> skipped;
  bool fetched = FetchSshLogs(target, root, options, localFolder, bytes, error, &skipped);
  // Wiped before the outcome is tested, so success and failure both leave it cleared.
  platform::WipeBytes(options.password);
  if (!fetched) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::fprintf(stderr, "Tarv: %s: %s over ssh, in %s\n", path.c_str(), Amount(bytes).c_str(), localFolder.c_str());
  for (const SkippedRemoteFile& file : skipped) {
    std::fprintf(stderr, "Tarv: %s: not read on the server: %s\n", file.path.c_str(), file.reason.c_str());
    SourceFile source;
    source.path = file.localPath;
    source.size = file.size;
    source.error = "not read on the server: " + file.reason;
    unread.push_back(std::move(source));
  }
  // Replaced last, since the messages above still name the address as given.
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
      if (!IsSshUrl(path)) continue;
      if (!ParseSshUrl(path, target)) {
        // Leaves through ended and the breaks, not by a return, so that the typed password is
        // wiped below.
        ended = ArgError("not an SSH address; write ssh://[user@]host[:port]/folder", path);
        break;
      }
      // Asked once, before any fetch, and only when an address needs it.
      if (line.sshPassword && !asked) {
        asked = true;
        typed = ReadSecretFromConsole("SSH password: ");
        if (typed.empty()) {
          std::fputs("no password given\n", stderr);
          return 1;
        }
      }
      ended = FetchOne(path, target, options, typed, line.unreadOnServer);
      if (ended) break;
    }
    if (ended) break;
  }
  platform::WipeBytes(typed);
  return ended;
}

void AddUnreadOnServer(const CommandLine& line, SourceSet& set) {
  for (const SourceFile& file : line.unreadOnServer) {
    // The slash after the root keeps neighbours apart: under /c/web the file /c/web/a.log counts,
    // /c/web2/a.log does not. The length test comes first, so the index is in range.
    const bool under = std::any_of(set.roots.begin(), set.roots.end(), [&](const std::string& root) {
      return file.path.size() > root.size() + 1 && file.path.compare(0, root.size(), root) == 0 &&
             file.path[root.size()] == '/';
    });
    if (!under) continue;
    // set.files has to be in PathLess order already; inserting after equal paths keeps that order.
    auto at = std::upper_bound(set.files.begin(), set.files.end(), file,
                               [](const SourceFile& a, const SourceFile& b) { return PathLess(a.path, b.path); });
    set.files.insert(at, file);
    set.multi = true;
  }
}

}  // namespace tarv
