/*
 * Starts the MCP server on standard input and output with options taken from the command line,
 * after refusing those that shape a report.
 */
#include "api/settings_routes.h"
#include "api/setup_routes.h"
#include "cli/arg_error.h"
#include "cli/options.h"
#include "cli/report_modes.h"
#include "mcp/mcp_server.h"
#include "report/service/report_page.h"

namespace tarv {

int RunMcpMode(CommandLine& line) {
  if (!line.reportPaths.empty() || !line.comparePaths.empty() || !line.searchPaths.empty() || !line.out.empty() ||
      !line.format.empty() || line.failOn >= 0 || line.windowGiven || !line.table.empty() || line.tables ||
      line.withText) {
    return ArgError("--mcp cannot be combined with report options", "--mcp");
  }
  McpOptions options;
  options.reportPage = LoadReportPage();
  options.allowWrite = line.allowWrite;
  // Either source turns masking on, so leaving out --mask does not switch off a stored default.
  options.mask = line.mask || ReadMaskDefault();
  options.scan = line.scanOptions;
  options.setupJson = net::SetupJson;
  options.settingsJson = net::SettingsAllJson;
  return RunMcpStdio(&options);
}

}  // namespace tarv
