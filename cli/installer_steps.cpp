#include "cli/service_modes.h"
#include "service/close_restart.h"

namespace tarv {

std::optional<int> RunInstallerStep(const std::vector<std::string>& args) {
  if (args.size() != 2) return std::nullopt;
  int result = 0;
  if (args[0] == "--close-for-update") {
    result = net::CloseForUpdate(args[1], true);
  } else if (args[0] == "--close-for-removal") {
    result = net::CloseForUpdate(args[1], false);
  } else if (args[0] == "--restart-after-update") {
    result = net::RestartAfterUpdate(args[1]);
  } else {
    return std::nullopt;
  }
  return result < 0 ? 1 : 0;
}

}  // namespace tarv
