#include <cstdio>
#include <string>

#include "cli/admin_modes.h"
#include "cli/arg_error.h"
#include "compliance/audit.h"

namespace tarv {

int RunAuditMode(CommandLine& line) {
  if (line.server || line.service || line.mcp || line.agent || !line.reportPaths.empty() ||
      !line.searchPaths.empty()) {
    return ArgError("--audit stands on its own", "--audit");
  }
  const std::string text = ReadAudit(static_cast<int>(line.auditLines)) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace tarv
