#include <string>
#include <vector>

#include "cli/run.h"
#include "platform/processes/stop_signal.h"

namespace {

// A role takes a stop as a clean one at any moment of its start: the signals
// wait from before the program's own initialisation, which takes
// milliseconds, and a command that does not wait for them lets them through
// again once it knows what it is.
__attribute__((constructor(101))) void BlockStopSignalsFirst() { tarv::platform::BlockStopSignals(); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return tarv::ProgramEntry(args);
}
