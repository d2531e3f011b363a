/*
 * Answers --reports with the state of the report schedules as JSON, and --report-now by running
 * one stored schedule at once and printing the path of the report it made. Results go to standard
 * output and the reasons for a failure to standard error, so a script can read the path alone.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/admin_modes.h"
#include "cli/arg_error.h"
#include "core/text.h"
#include "schedules/report_runs.h"

namespace tarv {

int RunScheduledReportsMode(CommandLine& line) {
  if (line.server || line.service || line.mcp || line.agent || !line.reportPaths.empty() ||
      !line.searchPaths.empty()) {
    // With both options given, --reports is the one named here and the one answered below.
    return ArgError("--reports and --report-now stand on their own",
                    line.reports ? "--reports" : "--report-now");
  }
  if (line.reports) {
    std::printf("%s\n", net::ReportsStatusJson().c_str());
    return 0;
  }
  std::vector<net::ReportSchedule> schedules;
  std::string error;
  if (!net::LoadReports(schedules, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The name is compared exactly here, unlike --report-set.
  auto found = std::find_if(schedules.begin(), schedules.end(),
                            [&](const net::ReportSchedule& s) { return s.name == line.reportNow; });
  if (found == schedules.end()) {
    std::fprintf(stderr, "no report called %s in %s\n", VisibleText(line.reportNow).c_str(),
                 VisibleText(net::ReportsFilePath()).c_str());
    // An unknown name counts as a wrong argument, while schedules that do not load or a run that
    // fails give 1.
    return 2;
  }
  std::string path;
  if (!net::RunReport(*found, path, error)) {
    std::fprintf(stderr, "report %s failed: %s\n", VisibleText(line.reportNow).c_str(), VisibleText(error).c_str());
    return 1;
  }
  std::printf("%s\n", VisibleText(path).c_str());
  return 0;
}

}  // namespace tarv
