#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "schedules/report_runs.h"

namespace tarv::net {
namespace {

// Held for a whole pass; taken before the cluster mutex, never after it.
std::mutex reportsMutex;
// A broken schedules file is printed once per distinct error.
std::string lastLoadError;

}  // namespace

void RunDueReports() {
  std::lock_guard<std::mutex> lock(reportsMutex);
  std::vector<ReportSchedule> schedules;
  std::string error;
  if (!LoadReports(schedules, error)) {
    if (error != lastLoadError) {
      std::fprintf(stderr, "Tarv: %s\n", error.c_str());
      lastLoadError = error;
    }
    return;
  }
  if (schedules.empty()) return;
  ReportState state = LoadReportState();
  const int64_t now = platform::NowUnix();
  bool changed = false;
  for (const ReportSchedule& schedule : schedules) {
    auto entry = state.find(schedule.name);
    if (entry == state.end()) {
      // New: it waits for its first time after now.
      state.emplace(schedule.name, now);
      changed = true;
      continue;
    }
    if (NextRunTime(schedule, entry->second) > now) continue;
    std::string path;
    std::string runError;
    if (RunReport(schedule, path, runError)) {
      std::fprintf(stderr, "Tarv: report %s written to %s\n", schedule.name.c_str(), path.c_str());
    } else {
      std::fprintf(stderr, "Tarv: report %s failed: %s\n", schedule.name.c_str(), runError.c_str());
    }
    // A failed run is not retried before its next time either.
    entry->second = now;
    changed = true;
  }
  if (changed) SaveReportState(state);
}

}  // namespace tarv::net
