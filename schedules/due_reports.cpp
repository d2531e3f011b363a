#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/files/file_lock.h"
#include "schedules/report_runs.h"

namespace tarv::net {
namespace {

// Held for a whole pass; taken before the cluster mutex, never after it.
std::mutex reportsMutex;
// A broken schedules file is printed once per distinct error.
std::string lastLoadError;

// Records the new schedules and claims the due ones in the state file, under
// its lock: another process on the same data folder then finds the claimed
// runs recorded and does not make them again.
std::vector<ReportSchedule> ClaimDueReports(const std::vector<ReportSchedule>& schedules) {
  std::vector<ReportSchedule> due;
  platform::FileLock lock;
  // Without the lock the pass still runs: the lock only keeps other processes apart.
  LockReportState(lock);
  ReportState state = LoadReportState();
  const int64_t now = platform::NowUnix();
  bool changed = false;
  for (const ReportSchedule& schedule : schedules) {
    auto entry = state.lastRun.find(schedule.name);
    if (entry == state.lastRun.end()) {
      // New: it waits for its first time after now.
      state.lastRun.emplace(schedule.name, now);
      state.waiting.insert(schedule.name);
      changed = true;
      continue;
    }
    if (NextRunTime(schedule, entry->second) > now) continue;
    // A failed run is not retried before its next time either.
    entry->second = RecordedRunTime(schedule, now);
    state.waiting.erase(schedule.name);
    state.failed.erase(schedule.name);
    changed = true;
    due.push_back(schedule);
  }
  if (changed) SaveReportState(state);
  return due;
}

// A run that wrote no file keeps its reason for the status.
void RecordFailure(const std::string& name, const std::string& reason) {
  platform::FileLock lock;
  LockReportState(lock);
  ReportState state = LoadReportState();
  state.failed[name] = reason;
  SaveReportState(state);
}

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
  for (const ReportSchedule& schedule : ClaimDueReports(schedules)) {
    std::string path;
    std::string runError;
    if (RunReport(schedule, path, runError)) {
      std::fprintf(stderr, "Tarv: report %s written to %s\n", schedule.name.c_str(), path.c_str());
    } else {
      std::fprintf(stderr, "Tarv: report %s failed: %s\n", schedule.name.c_str(), runError.c_str());
      RecordFailure(schedule.name, runError);
    }
  }
}

}  // namespace tarv::net
