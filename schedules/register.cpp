#include "config/setup.h"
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

void RegisterSchedulesSteps() { SetScheduledReportCount(CountSchedules); }

}  // namespace tarv::net
