#include <string>

#include "api/start_server.h"
#include "cli/service_modes.h"
#include "service/service_host.h"

namespace tarv {
namespace {

// The service's options live as long as the process: the host's start and
// stop run on other stack frames than the caller's.
net::ServerOptions& ServiceOptions() {
  static net::ServerOptions options;
  return options;
}

}  // namespace

int RunAsService(const net::ServerOptions& options, const std::string& serviceName) {
  ServiceOptions() = options;
  return net::RunServiceHost(
      serviceName, [](std::string& why) { return net::StartServer(ServiceOptions(), why) != 0; },
      [] { net::StopServer(); });
}

}  // namespace tarv
