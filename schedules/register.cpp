/*
 * Hands the schedule count and the due-report pass to other modules as callbacks; ClusterSteps is
 * read first, so registering changes only the one step.
 */
#include "cluster/entry_points.h"
#include "config/setup.h"
#include "schedules/report_runs.h"
#include "schedules/schedules.h"

namespace tarv::net {
namespace {

int CountSchedules() {
  std::vector<ReportSchedule> schedules;
  std::string error;
  LoadReports(schedules, error);
  return static_cast<int>(schedules.size());
}

}  // namespace

void RegisterSchedulesSteps() {
  SetScheduledReportCount(CountSchedules);
  ClusterEntryPoints steps = ClusterSteps();
  steps.runDueReports = RunDueReports;
  RegisterClusterSteps(steps);
}

}  // namespace tarv::net
