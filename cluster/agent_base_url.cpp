#include <mutex>
#include <string>

#include "cluster/cluster.h"
#include "cluster/cluster_state.h"

namespace tarv::net {

namespace {
constexpr char kDefaultAgentPort[] = ":7788";
}  // namespace

std::string AgentBaseUrl(const std::string& address) {
  if (address.starts_with("http://") || address.starts_with("https://")) {
    std::string url = address;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
  }
  bool tls = true;
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    tls = Cluster().options.tls;
  }
  std::string url = (tls ? "https://" : "http://") + address;
  if (address.find(':') == std::string::npos) url += kDefaultAgentPort;
  return url;
}

}  // namespace tarv::net
