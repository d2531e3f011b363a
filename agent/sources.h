#pragma once

// The log folders an agent round reads and the site name each is summarised
// under: the sites of IIS on this machine, its HTTP.sys error logs, and the
// folders configured for the agent (ssh:// addresses fetched first).

#include <string>
#include <vector>

#include "net/server_options.h"

namespace tarv::net {

struct AgentSource {
  std::string name;  // the site name
  std::string path;  // the local folder to read
  bool fromIis = false;
};

// Never fails as a whole: a source that cannot be had is left out (a failed
// ssh fetch says so on standard error). iisNote is the error of reading the
// IIS configuration, empty when it was read or not asked for.
std::vector<AgentSource> CollectAgentSources(const AgentOptions& options, std::string& iisNote);

// A configured path split into its site name (empty when none is given) and
// its folder: "name=folder", where an '=' after a '/' or '\' belongs to the
// folder.
void SplitConfiguredPath(const std::string& configured, std::string& name, std::string& folder);

}  // namespace tarv::net
