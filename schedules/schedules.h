#pragma once

// Report schedules: the record of one scheduled report, the schedules file
// reports.json with its validation, and the two time rules every user of a
// schedule needs (when it runs next, which period of the logs a run covers).
// All times are UTC Unix seconds; no local time zone is ever applied.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/files/file_lock.h"

namespace tarv::net {

struct ReportSchedule {
  std::string name;
  std::string site;                // a site of the cluster store, or
  std::vector<std::string> paths;  // files or folders to analyse
  std::string every = "day";       // day, week, hour or a length of time
  std::string on;                  // the weekday of a weekly schedule
  std::string at = "06:00";        // HH:MM of a daily or weekly schedule
  std::string period = "yesterday";
  std::string format = "html";  // html, json, csv or text
  std::string table;            // the table of a CSV report
  std::string out;              // the output folder; empty: the data folder's "reports"
  int32_t keep = 30;            // output files kept, 1 to 3650
};

// TARV_REPORTS when set and not empty, else the data folder's reports.json;
// empty without a data folder.
std::string ReportsFilePath();

// Fills out from one schedule object (defaults for what is missing or of the
// wrong kind); true when the name is not empty. Does not validate.
bool ParseReportSchedule(const JsonValue& item, ReportSchedule& out);

// "" when valid, else a "rep." code. Creates a missing output folder (one
// level).
std::string ValidateReport(const ReportSchedule& schedule);

// The English text of a "rep." code; the code itself when it has none.
std::string ReportCodeText(std::string_view code);

// A missing, unreadable or empty file is an empty list and true. False with
// "<path>: <reason>" when the file does not parse, holds no list or holds an
// invalid schedule; the schedules before that one stay in out.
bool LoadReports(std::vector<ReportSchedule>& out, std::string& error);

// Validates the whole list (names unique as the file names they give,
// ignoring ASCII case: "daily" and "Daily." write the same files) and replaces the
// file atomically. Errors: "<code> (<name>)", "rep.duplicate (<name>)" or
// "noRights"; the old file stays as it was on any failure.
bool SaveReports(const std::vector<ReportSchedule>& list, std::string& error);

// Held from before a load to after the save of a change of the schedules
// file, so that two writers (the command line, the API, two processes) never
// lose each other's change. False with "noRights" when the lock file cannot
// be made, or "locked" when another process kept it too long, with the
// sentence that says which in `detail`.
bool LockReportsFile(platform::FileLock& lock, std::string& error, std::string& detail);

// The pretty {"reports": [...]} text that SaveReports writes.
std::string ReportsFileText(const std::vector<ReportSchedule>& list);

// Whether this process may write the schedules file.
bool CanWriteReports();

// 0..6 from sunday, ignoring case; -1 for anything else.
int32_t WeekdayIndex(std::string_view on);
// Seconds after midnight of "HH:MM", or -1.
int32_t ParseScheduleTime(std::string_view at);
// Seconds of "15m", "24h", "7d", "30s" (unit in either case), or 0 when the
// text is no length of time (a value too large to count in seconds included).
int64_t ParseScheduleDuration(std::string_view text);

// The first moment after lastRun at which the schedule is due.
int64_t NextRunTime(const ReportSchedule& schedule, int64_t lastRun);

// What a run at `now` is recorded as: a daily or weekly run made before that
// day's time (catching up after downtime) counts as that day's run, so the
// schedule does not run again at its time the same day.
int64_t RecordedRunTime(const ReportSchedule& schedule, int64_t now);

// The window of log time a run at `now` covers; INT64_MIN and INT64_MAX mean
// no bound.
void ReportPeriodWindow(const ReportSchedule& schedule, int64_t now, int64_t& from, int64_t& to);

// The setup's count of schedules and the cluster round's due reports plug in
// here at program start.
void RegisterSchedulesSteps();

}  // namespace tarv::net
