#pragma once

// The remote-configuration relay.

#include <string>

#include "net/http_message.h"
#include "net/server_options.h"

namespace tarv::net {

// "/api/remote": one request of the settings screen's paths, forwarded to
// an agent with its key and pinned certificate; the answer comes back as it
// came.
HttpResponse RemoteRoute(const HttpRequest& request);

// The first known agent (pulled ones first, then the key store's) whose
// address or machine equals `name` ignoring ASCII case.
bool FindRemoteAgent(const std::string& name, AgentSpec& spec, std::string& machine);

// {"agents": [{"address", "machine"}]}, each address once.
std::string RemoteAgentsJson();

}  // namespace tarv::net
