/*
 * Builds the status answer by joining the configured schedules with the recorded run state, looked
 * up by schedule name. Each entry carries the settings in use, then the last run, the last failure
 * and the next run computed from them. When the schedules cannot be loaded, the message is added
 * and the list holds whatever the load left.
 */
#include "core/text.h"
#include "platform/clock.h"
#include "schedules/report_runs.h"

namespace tarv::net {

std::string ReportsStatusJson() {
  std::vector<ReportSchedule> schedules;
  std::string error;
  const bool ok = LoadReports(schedules, error);
  const ReportState state = LoadReportState();
  const int64_t now = platform::NowUnix();
  JsonWriter writer{};
  writer.BeginObject(false).KeyString("file", ReportsFilePath());
  if (!ok) writer.KeyString("error", error);
  writer.Key("reports").BeginArray(false);
  for (const ReportSchedule& s : schedules) {
    writer.BeginObject(false).KeyString("name", s.name);
    if (!s.site.empty()) writer.KeyString("site", s.site);
    if (!s.paths.empty()) writer.KeyString("path", s.paths.front());
    // Every path and the table too, so a list edited and saved back keeps them.
    if (s.paths.size() > 1) {
      writer.Key("paths").BeginArray(true);
      for (const std::string& path : s.paths) writer.String(path);
      writer.EndArray();
    }
    writer.KeyString("every", s.every);
    if (!s.on.empty()) writer.KeyString("on", s.on);
    // NextRunTime uses the time of day for these two alone, so it is not shown for others.
    if (s.every == "day" || s.every == "week") writer.KeyString("at", s.at);
    writer.KeyString("period", s.period).KeyString("format", s.format);
    if (!s.table.empty()) writer.KeyString("table", s.table);
    writer.Key("keep").UInt64(static_cast<uint64_t>(s.keep));
    writer.KeyString("out", ReportOutputFolder(s));
    // The folder shown is the default one; a list saved back leaves it unset.
    if (s.out.empty()) writer.KeyBool("outDefault", true);
    auto entry = state.lastRun.find(s.name);
    // Zero stands for no recorded time; the next run is then counted from now, so an hourly
    // schedule asked about at 10:20 shows 11:00. A waiting schedule shows no last run, yet its
    // first-seen time still sets the next one.
    const int64_t last = entry != state.lastRun.end() ? entry->second : 0;
    if (last != 0 && !state.waiting.contains(s.name)) writer.KeyString("lastRun", FormatUtcIso(last));
    if (auto failed = state.failed.find(s.name); failed != state.failed.end()) {
      writer.KeyString("lastError", failed->second);
    }
    writer.KeyString("nextRun", FormatUtcIso(NextRunTime(s, last != 0 ? last : now)));
    writer.EndObject();
  }
  writer.EndArray().EndObject();
  return writer.TakeText();
}

}  // namespace tarv::net
