/*
 * Picks the service manager once per process and routes the host's status reports to match.
 * Whoever asks first, through ActiveServiceManager, UsingSystemd or a status report, settles the
 * choice; later changes to the environment have no effect.
 */
#include <fstream>
#include <memory>

#include "platform/env.h"
#include "platform/network/local_socket.h"
#include "service/service_manager.h"

namespace tarv::net {
namespace {

bool SystemdIsProcessOne() {
  std::ifstream comm("/proc/1/comm");
  std::string name;
  // If the file cannot be read, the name stays empty and the answer is no.
  std::getline(comm, name);
  return name == "systemd";
}

bool ChooseSystemd() {
  const std::string asked = platform::GetEnv("TARV_SERVICE_MANAGER").value_or("");
  // An exact name wins over detection; another value falls through to it.
  if (asked == "systemd") return true;
  if (asked == "standin") return false;
  // Tests set a platform root and must never reach the machine's systemd.
  return platform::PlatformRoot().empty() && SystemdIsProcessOne();
}

struct Choice {
  bool systemd = false;
  std::unique_ptr<ServiceManager> manager;
};

Choice& TheChoice() {
  static Choice choice = [] {
    Choice made;
    made.systemd = ChooseSystemd();
    made.manager = made.systemd ? MakeSystemdManager(platform::PlatformRoot() + "/etc/systemd/system")
                                : MakeStandInManager(StandInFolder());
    return made;
  }();
  return choice;
}

}  // namespace

ServiceManager& ActiveServiceManager() { return *TheChoice().manager; }

bool UsingSystemd() { return TheChoice().systemd; }

void ReportHostStatus(const std::string& name, const HostStatus& status) {
  if (!UsingSystemd()) {
    ReportStandInStatus(name, status);
    return;
  }
  // A pending start and a clean stop match none of these branches and send nothing.
  if (status.state == kStateRunning) {
    platform::NotifyServiceManager("READY=1");
  } else if (status.state == kStateStopPending) {
    platform::NotifyServiceManager("STOPPING=1");
  } else if (status.state == kStateStopped && status.serviceExitCode != 0) {
    platform::NotifyServiceManager("STATUS=the role did not start: " + status.reason);
  }
}

}  // namespace tarv::net
