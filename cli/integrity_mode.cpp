#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/admin_modes.h"
#include "cli/arg_error.h"
#include "cli/output.h"
#include "compliance/integrity.h"
#include "platform/env.h"
#include "platform/files/files.h"

namespace tarv {

int RunIntegrityMode(CommandLine& line) {
  if (line.server || line.service || line.mcp || line.agent || !line.reportPaths.empty() ||
      !line.searchPaths.empty()) {
    return ArgError("--integrity stands on its own", "--integrity");
  }
  // The machine's own store is looked at, not made: where no agent ran,
  // there is nothing sealed to report on.
  const std::string store = line.store.empty() ? platform::ProgramDataFolder() + "/store" : line.store;
  const std::string path = IntegrityPath(store);
  platform::FileInfo info;
  if (line.store.empty() && !path.empty() && !platform::GetFileInfo(path, info)) {
    std::fprintf(stderr,
                 "Tarv: there is no integrity register yet (%s): no agent has sealed a log on this machine; "
                 "start one with tarv --agent, or name its store with --store\n",
                 path.c_str());
    return 1;
  }
  // The register's folder: the store's, or the one TARV_INTEGRITY names.
  const size_t slash = path.find_last_of('/');
  if (auto refused = RefuseMissingStore(slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1)))) {
    return *refused;
  }
  // A register that exists but cannot be read proves nothing: saying "all
  // intact" then would hide exactly what the register is for.
  std::vector<IntegrityEntry> entries;
  if (!path.empty() && platform::GetFileInfo(path, info) && !LoadIntegrity(store, entries)) {
    std::fprintf(stderr, "the integrity register %s cannot be read\n", path.c_str());
    return 1;
  }
  const std::string report = IntegrityReport(store, entries);
  std::string error;
  if (!WriteReportOutput("", report + "\n", error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return CountInState(entries, "changed") + CountInState(entries, "missing") != 0 ? 1 : 0;
}

}  // namespace tarv
