#pragma once

// Running scheduled reports: one run into an output file, pruning of a
// schedule's old outputs, the pass over due schedules with its state file
// reports-state.json, and the status answer.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "schedules/schedules.h"

namespace tarv::net {

// Last run per schedule name (exact bytes), in byte order.
using ReportState = std::map<std::string, int64_t>;

// The data folder's reports-state.json; empty without a data folder.
std::string ReportsStatePath();
// Anything missing or of the wrong shape reads as an empty map.
ReportState LoadReportState();
void SaveReportState(const ReportState& state);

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

// {"file", "error"?, "reports": [...]} with each schedule's last and next run.
std::string ReportsStatusJson();

}  // namespace tarv::net
