#include <cstdio>
#include <string>

#include "cli/arg_error.h"
#include "cli/output.h"
#include "cli/settings_modes.h"
#include "config/key_store.h"
#include "config/keys.h"

namespace tarv {

int RunShowKeyMode(CommandLine& line) {
  if (line.server || line.service || line.mcp || !line.reportPaths.empty() || !line.searchPaths.empty()) {
    return ArgError("--show-key stands on its own", "--show-key");
  }
  // Keys still kept in the settings move into the key store first, so the key
  // shown is the one the roles will use.
  MigrateKeysFromRegistry();
  std::string error;
  const std::string key = GetOrCreateToken(&error);
  if (key.empty()) {
    std::fprintf(stderr, "no key could be read or created: %s\n",
                 error.empty() ? "run this as root" : error.c_str());
    return 1;
  }
  if (!WriteReportOutput("", key + "\n", error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tarv
