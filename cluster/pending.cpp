#include "cluster/cluster.h"

namespace tarv::net {

std::string AgentBaseUrl(const std::string& address) { return address; }

}  // namespace tarv::net
