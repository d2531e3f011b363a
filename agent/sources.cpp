/*
 * Builds the list of folders an agent round reads, pairing each with a site name. Sources from the
 * local IIS configuration come first, the usual web server folders stand in when IIS gave nothing
 * and no path is configured, and configured paths follow in their given order. A configured entry
 * is split into name and folder, and an SSH address is then replaced by the local folder its logs
 * were copied into. That fetch is reached through the table from AgentSteps(), so the SSH step has
 * to be registered before a collection that needs it.
 */
#include "agent/sources.h"

#include <cstdio>

#include "agent/entry_points.h"
#include "config/log_folders.h"
#include "config/ssh_passwords.h"
#include "config/ssh_target.h"
#include "core/text.h"
#include "logs/iis/iis_config.h"
#include "platform/files/files.h"

namespace tarv::net {
namespace {

bool FolderExists(const std::string& path) {
  platform::FileInfo info;
  return !path.empty() && platform::GetFileInfo(path, info);
}

void AddIisSources(std::vector<AgentSource>& sources, std::string& iisNote) {
  IisConfig config;
  // When the configuration cannot be read, no IIS source is added at all, HTTPERR included, and
  // iisNote is left to explain it.
  if (!ReadIisSites("", config, iisNote)) return;
  for (const IisSite& site : config.sites) {
    if (site.logEnabled && !site.logFolder.empty()) sources.push_back({site.name, site.logFolder, true});
  }
  // HTTPERR is listed only if its folder is found on disk; the site folders above are taken as
  // configured, without that check.
  if (!config.httpErrFolder.empty() && FolderExists(config.httpErrFolder)) {
    sources.push_back({"HTTPERR", config.httpErrFolder, true});
  }
}

// The logs of an ssh:// source copied to this machine; false (said on
// standard error) when the fetch failed or nobody provides it.
bool FetchSshSource(const AgentOptions& options, const std::string& configured, const SshTarget& target,
                    std::string& localFolder) {
  const AgentEntryPoints steps = AgentSteps();
  std::string error = "fetching logs over SSH is not available in this build";
  bool fetched = false;
  if (steps.fetchSshLogs != nullptr) {
    SshFetchOptions ssh;
    ssh.keyFile = options.sshKeyFile;
    ssh.knownHostsFile = options.sshKnownHosts;
    ssh.password = LookupSshPassword(target.user, target.host, target.port);
    // Copies go below the store when there is one, otherwise into the registered cache directory;
    // with neither, the step receives an empty root.
    const std::string cacheRoot = !options.store.empty() ? options.store + "/_ssh"
                                  : steps.sshCacheDir != nullptr ? steps.sshCacheDir()
                                                                 : std::string();
    uint64_t bytesFetched = 0;
    // The preset text fits only the case of no registered step, so it must not survive into the
    // report of a failed fetch.
    error.clear();
    fetched = steps.fetchSshLogs(target, cacheRoot, ssh, localFolder, bytesFetched, error);
  }
  if (!fetched) std::fprintf(stderr, "Tarv: %s: %s\n", configured.c_str(), error.c_str());
  return fetched;
}

}  // namespace

void SplitConfiguredPath(const std::string& configured, std::string& name, std::string& folder) {
  name.clear();
  folder = configured;
  const size_t equals = configured.find('=');
  if (equals == std::string::npos) return;
  // For "shop=D:\logs" the '=' is at 4 and the first separator at 7, so it splits; in "/data/a=b"
  // the separator at 0 comes first and the whole text stays the folder. Without a separator the
  // search gives npos, which is never below equals.
  if (configured.find_first_of("\\/") < equals) return;
  name = configured.substr(0, equals);
  folder = configured.substr(equals + 1);
}

std::vector<AgentSource> CollectAgentSources(const AgentOptions& options, std::string& iisNote) {
  iisNote.clear();
  std::vector<AgentSource> sources;
  if (options.readIis) AddIisSources(sources, iisNote);
  // A machine without IIS and without configured folders is read where its
  // nginx or Apache writes, as the report of this machine is.
  if (options.paths.empty() && sources.empty()) {
    for (const std::string& folder : WebServerLogFolders()) sources.push_back({FileNameOf(folder), folder, false});
  }
  for (const std::string& configured : options.paths) {
    std::string name, path;
    SplitConfiguredPath(configured, name, path);
    SshTarget target;
    if (IsSshUrl(path)) {
      if (!ParseSshUrl(path, target)) {
        std::fprintf(stderr, "Tarv: %s: not an SSH address; write ssh://[user@]host[:port]/folder\n",
                     configured.c_str());
        continue;
      }
      std::string localFolder;
      if (!FetchSshSource(options, configured, target, localFolder)) continue;
      sources.push_back({name.empty() ? FileNameOf(target.path) : name, localFolder, false});
      continue;
    }
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    sources.push_back({name.empty() ? FileNameOf(path) : name, path, false});
  }
  return sources;
}

}  // namespace tarv::net
