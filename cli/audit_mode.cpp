/*
 * Prints the asked number of audit lines to standard output, after refusing options of other
 * modes.
 */
#include <cstdio>
#include <string>

#include "cli/admin_modes.h"
#include "cli/arg_error.h"
#include "cli/output.h"
#include "compliance/audit.h"

namespace tarv {

int RunAuditMode(CommandLine& line) {
  if (line.server || line.service || line.mcp || line.agent || !line.reportPaths.empty() ||
      !line.searchPaths.empty()) {
    return ArgError("--audit stands on its own", "--audit");
  }
  std::string document;
  std::string error;
  // The document is written only if reading succeeded; both steps report through the same error
  // string.
  if (!ReadAudit(static_cast<int>(line.auditLines), document, error) ||
      !WriteReportOutput("", document + "\n", error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tarv
