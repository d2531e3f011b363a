/*
 * Maps a step name and a folder from the command line to closing or restarting what runs from that
 * folder, and reports the outcome as an exit code.
 */
#include <cstdio>
#include <string>

#include "cli/options.h"
#include "service/close_restart.h"

namespace {

constexpr char kUsage[] =
    "tarv-update: used by the Tarv installers.\n"
    "  --close-for-update <folder>     let whatever runs from that folder step aside, and remember it\n"
    "  --close-for-removal <folder>    the same, without remembering\n"
    "  --restart-after-update <folder> start again what was remembered\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tarv::net::SetSecretValueOf(tarv::OptionSecretValue);
  // Three counts the program name, the step and the folder.
  if (argc != 3) return Usage();
  const std::string step = argv[1];
  const std::string folder = argv[2];
  int result = 0;
  if (step == "--close-for-update") {
    result = tarv::net::CloseForUpdate(folder, true);
  } else if (step == "--close-for-removal") {
    result = tarv::net::CloseForUpdate(folder, false);
  } else if (step == "--restart-after-update") {
    result = tarv::net::RestartAfterUpdate(folder);
  } else {
    return Usage();
  }
  // Only a negative result is a failure: -1 exits with 1, while 0 and 3 both exit with 0; 2 is
  // kept for wrong usage.
  return result < 0 ? 1 : 0;
}
