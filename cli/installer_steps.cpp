#include <cstdio>

#include "cli/service_modes.h"
#include "platform/processes/stop_signal.h"
#include "service/close_restart.h"

namespace tarv {

std::optional<int> RunInstallerStep(const std::vector<std::string>& args) {
  if (args.size() != 2 || (args[0] != "--close-for-update" && args[0] != "--close-for-removal" &&
                           args[0] != "--restart-after-update")) {
    return std::nullopt;
  }
  // A step of an installer ends on a stop like any command.
  platform::UnblockStopSignals();
  int result = 0;
  if (args[0] == "--close-for-update") {
    result = net::CloseForUpdate(args[1], true);
  } else if (args[0] == "--close-for-removal") {
    result = net::CloseForUpdate(args[1], false);
  } else {
    // What stays down after an update is a failure the installer must see.
    std::vector<std::string> notStarted;
    net::RestartAfterUpdate(args[1], &notStarted);
    for (const std::string& line : notStarted) std::fprintf(stderr, "tarv: %s\n", line.c_str());
    return notStarted.empty() ? 0 : 1;
  }
  return result < 0 ? 1 : 0;
}

}  // namespace tarv
