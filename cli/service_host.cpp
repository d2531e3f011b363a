#include <cstdio>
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
      serviceName,
      [](std::string& why) {
        if (net::StartServer(ServiceOptions(), why) != 0) return true;
        // Standard error is what the service manager's journal keeps.
        std::fprintf(stderr, "Tarv: %s\n", why.c_str());
        return false;
      },
      [] { net::StopServer(); });
}

}  // namespace tarv
