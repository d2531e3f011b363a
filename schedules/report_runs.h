#pragma once

// Running scheduled reports: one run into an output file, pruning of a
// schedule's old outputs, the pass over due schedules with its state file
// reports-state.json, and the status answer.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "schedules/schedules.h"

namespace tarv::net {

// What the scheduled runs left, per schedule name (exact bytes), in byte order.
struct ReportState {
  // The last run, or when the schedule was first seen.
  std::map<std::string, int64_t> lastRun;
  // Why the last run wrote no file; only for a schedule whose last run failed.
  std::map<std::string, std::string> failed;
  // Seen, but not run yet: their time in lastRun is no run.
  std::set<std::string> waiting;
  bool operator==(const ReportState&) const = default;
};

// The data folder's reports-state.json; empty without a data folder.
std::string ReportsStatePath();
// Anything missing or of the wrong shape reads as an empty map.
ReportState LoadReportState();
void SaveReportState(const ReportState& state);
// Holds the state file's lock, so that another process on the same data
// folder never loses a change; false when the lock cannot be had (the change
// is still made).
bool LockReportState(platform::FileLock& lock);

// The schedule's out folder, else the data folder's "reports" (created).
std::string ReportOutputFolder(const ReportSchedule& schedule);

// True when out names a folder below the data folder: it starts with the
// data folder and a "/", and no step of the rest is empty, "." or "..".
bool OutLiesInDataFolder(std::string_view out);

// "<safe name>-YYYYMMDD.<ext>" of a run at `now`.
std::string ReportOutputName(const ReportSchedule& schedule, int64_t now);

// True when name is exactly one of the schedule's own output names:
// "<safe name>-" eight digits and ".html", ".json", ".csv" or ".txt".
bool IsReportOutputName(const ReportSchedule& schedule, std::string_view name);

// One run at the current time; true when the output file was written.
// outputPath is set just before the write, so after a failed write it names
// the file that could not be written.
bool RunReport(const ReportSchedule& schedule, std::string& outputPath, std::string& error);

// Deletes the schedule's oldest outputs in folder beyond its keep count.
// Only the schedule's own output names count; every other file stays.
void PruneReportOutputs(const ReportSchedule& schedule, const std::string& folder);

// One pass over the schedules: records new ones, runs the due ones, prints
// one line per run on standard error. Holds the reports mutex throughout.
void RunDueReports();

// {"file", "error"?, "reports": [...]} with each schedule's last run (and why
// it wrote no file) and next run.
std::string ReportsStatusJson();

}  // namespace tarv::net
