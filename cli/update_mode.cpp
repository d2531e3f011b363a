/*
 * Asks for the latest version and turns the answer into a message and an exit code: 1 when no
 * answer came, 0 when this version is up to date, 3 when a newer one exists.
 */
#include <cstdio>

#include "cli/settings_modes.h"
#include "config/update_check.h"
#include "core/text.h"
#include "core/version.h"

namespace tarv {

int RunCheckUpdateMode(CommandLine&) {
  UpdateInfo info = CheckForUpdate(kVersion);
  if (!info.ok) {
    std::fprintf(stderr, "Tarv: %s\n", info.error.c_str());
    return 1;
  }
  // The answer's word, shown so that it cannot drive the terminal.
  const std::string latest = VisibleText(info.latest);
  // Compares the answer as received; the VisibleText form is only for printing.
  if (!IsNewerVersion(info.latest, kVersion)) {
    std::printf("Tarv %s is up to date (%s has %s).\n", kVersion, UpdateHost().c_str(), latest.c_str());
    return 0;
  }
  std::printf("Tarv %s is available - this is %s. Download: %s\n", latest.c_str(), kVersion,
              DownloadPage().c_str());
  return 3;
}

}  // namespace tarv
