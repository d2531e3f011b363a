#include "service/service_host.h"

#include <cstdint>

#include "platform/env.h"
#include "platform/processes/stop_signal.h"
#include "service/service_manager.h"

namespace tarv::net {
namespace {

constexpr uint32_t kStartWaitHint = 5000;
constexpr uint32_t kStopWaitHint = 3000;

}  // namespace

int RunServiceHost(const std::string& name, const std::function<bool(std::string& why)>& start,
                   const std::function<void()>& stop) {
  // The manager names the service it started; a console does not.
  if (platform::GetEnv(kServiceHostVariable).value_or("") != name) return 1;
  // The stop request (SIGTERM from the manager, SIGINT at a shutdown) waits
  // for this thread; the role's threads inherit the mask.
  platform::BlockStopSignals();
  uint32_t checkPoint = 1;
  HostStatus status;
  status.state = kStateStartPending;
  status.checkPoint = checkPoint++;
  status.waitHint = kStartWaitHint;
  ReportHostStatus(name, status);
  std::string why;
  if (!start(why)) {
    status = HostStatus{};
    status.win32ExitCode = kServiceSpecificError;
    status.serviceExitCode = 1;
    status.reason = why;
    ReportHostStatus(name, status);
    return 1;
  }
  status = HostStatus{};
  status.state = kStateRunning;
  ReportHostStatus(name, status);
  platform::WaitForStopSignal();
  status.state = kStateStopPending;
  status.checkPoint = checkPoint++;
  status.waitHint = kStopWaitHint;
  ReportHostStatus(name, status);
  stop();
  ReportHostStatus(name, HostStatus{});
  return 0;
}

}  // namespace tarv::net
