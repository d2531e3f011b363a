/*
 * Asks the running Tarv instances to stop and prints how many were asked; exit code 1 means the
 * runtime folder has a problem or there was none to ask.
 */
#include <cstdio>
#include <string>

#include "cli/service_modes.h"
#include "service/close_window.h"

namespace tarv {

int RunStopMode(CommandLine&) {
  if (const std::string problem = net::RuntimeFolderProblem(); !problem.empty()) {
    std::fprintf(stderr, "Tarv: %s\n", problem.c_str());
    return 1;
  }
  const int asked = net::AskRunningToStop();
  if (asked > 0) {
    std::printf("asked %d Tarv%s to stop\n", asked, asked == 1 ? "" : "s");
    return 0;
  }
  std::printf("no Tarv is running here (a service stops with: tarv --service-stop agent|server)\n");
  return 1;
}

// The count is dropped: having none to ask is no failure here.
void QuitRunningInstances() { (void)net::AskRunningToStop(); }

}  // namespace tarv
