#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/admin_modes.h"
#include "cli/arg_error.h"
#include "cli/output.h"
#include "compliance/integrity.h"
#include "config/registry.h"
#include "platform/files/files.h"

namespace tarv {

int RunIntegrityMode(CommandLine& line) {
  if (line.server || line.service || line.mcp || line.agent || !line.reportPaths.empty() ||
      !line.searchPaths.empty()) {
    return ArgError("--integrity stands on its own", "--integrity");
  }
  const std::string store = line.store.empty() ? DataFolder("store") : line.store;
  const std::string path = IntegrityPath(store);
  // The register's folder: the store's, or the one TARV_INTEGRITY names.
  const size_t slash = path.find_last_of('/');
  if (auto refused = RefuseMissingStore(slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1)))) {
    return *refused;
  }
  // A register that exists but cannot be read proves nothing: saying "all
  // intact" then would hide exactly what the register is for.
  platform::FileInfo info;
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
