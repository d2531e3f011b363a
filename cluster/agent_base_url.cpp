#include <string>

#include "cluster/cluster.h"
#include "config/agent_address.h"
#include "core/host_port.h"

namespace tarv::net {

namespace {
constexpr char kDefaultAgentPort[] = "7788";
}  // namespace

std::string AgentBaseUrl(const std::string& address) {
  if (!IsAgentAddress(address)) return {};
  if (address.starts_with("http://") || address.starts_with("https://")) {
    std::string url = address;
    while (url.back() == '/') url.pop_back();
    return url;
  }
  // A key goes over plain http only where the user wrote http:// for the agent.
  HostPort parts;
  SplitHostPort(address, parts);
  return "https://" + JoinHostPort(parts.host, parts.port.empty() ? kDefaultAgentPort : parts.port);
}

}  // namespace tarv::net
