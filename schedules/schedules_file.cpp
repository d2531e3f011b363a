/*
 * Reads and writes the JSON file of report schedules, with the same validation on the way in and
 * on the way out. Loading turns the text into JSON values and each list item into a
 * ReportSchedule; saving checks the whole list, renders it and replaces the file in one step.
 * Nothing is kept in memory between calls. Neither loading nor saving takes the lock itself, so
 * whoever changes the file calls LockReportsFile first and holds the lock until the save is done.
 */
#include "config/registry.h"
#include "core/files.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "schedules/schedules.h"

namespace tarv::net {
namespace {

// "/a/reports.json" gives "/a", "/reports.json" gives "/", and a bare "reports.json" gives "." for
// the working folder.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A single path is written as "path" and several as a "paths" array. The time of day is written
// only for daily and weekly schedules, so an "at" set on an hourly one does not survive a save.
void WriteSchedule(JsonWriter& writer, const ReportSchedule& s) {
  writer.BeginObject(false);
  writer.KeyString("name", s.name);
  if (!s.site.empty()) writer.KeyString("site", s.site);
  if (s.paths.size() == 1) {
    writer.KeyString("path", s.paths.front());
  } else if (s.paths.size() > 1) {
    writer.Key("paths").BeginArray(true);
    for (const std::string& path : s.paths) writer.String(path);
    writer.EndArray();
  }
  writer.KeyString("every", s.every);
  if (!s.on.empty()) writer.KeyString("on", s.on);
  if (s.every == "day" || s.every == "week") writer.KeyString("at", s.at);
  if (!s.period.empty()) writer.KeyString("period", s.period);
  writer.KeyString("format", s.format);
  if (!s.table.empty()) writer.KeyString("table", s.table);
  if (!s.out.empty()) writer.KeyString("out", s.out);
  writer.Key("keep").Int64(s.keep);
  writer.EndObject();
}

}  // namespace

std::string ReportsFilePath() {
  if (auto path = platform::GetEnv("TARV_REPORTS"); path && !path->empty()) return *path;
  std::string folder = DataFolder();
  return folder.empty() ? folder : folder + "/reports.json";
}

bool LoadReports(std::vector<ReportSchedule>& out, std::string& error) {
  out.clear();
  error.clear();
  const std::string path = ReportsFilePath();
  std::string text;
  // Missing, unreadable or empty: no schedules.
  if (path.empty() || !ReadWholeFile(path, text) || text.empty()) return true;
  JsonValue root;
  std::string parseError;
  if (!ParseJson(text, root, parseError, false)) {
    error = path + ": " + parseError;
    return false;
  }
  // A bare array at the top is accepted as well. Saving writes the object form, so such a file
  // changes its shape with the next save.
  const JsonValue* list = root.kind == JsonKind::Array ? &root : root.Find("reports");
  if (list == nullptr || list->kind != JsonKind::Array) {
    error = path + R"(: expected {"reports": [ ... ]})";
    return false;
  }
  for (const JsonValue& item : list->items) {
    ReportSchedule schedule;
    ParseReportSchedule(item, schedule);
    // The first invalid item ends the load. An item without a name still gets this far, and an
    // error about it says "a report" instead.
    if (std::string code = ValidateReport(schedule); !code.empty()) {
      const std::string who = schedule.name.empty() ? "a report" : schedule.name;
      error = path + ": " + who + ": " + ReportCodeText(code);
      return false;
    }
    out.push_back(std::move(schedule));
  }
  return true;
}

std::string ReportsFileText(const std::vector<ReportSchedule>& list) {
  JsonWriter writer{};
  writer.BeginObject(false).Key("reports").BeginArray(false);
  for (const ReportSchedule& schedule : list) WriteSchedule(writer, schedule);
  writer.EndArray().EndObject();
  return writer.TakeText();
}

bool SaveReports(const std::vector<ReportSchedule>& list, std::string& error) {
  error.clear();
  for (size_t i = 0; i < list.size(); ++i) {
    const ReportSchedule& schedule = list[i];
    if (std::string code = ValidateReport(schedule); !code.empty()) {
      error = code + " (" + (schedule.name.empty() ? "?" : schedule.name) + ")";
      return false;
    }
    // Compared in the form the output files use, so two names that differ only in what
    // SafeNamePart drops also clash. The error names the earlier of the two: with "daily",
    // "weekly" and "DAILY" it is "rep.duplicate (daily)".
    for (size_t j = 0; j < list.size(); ++j) {
      if (j != i && EqualsIgnoringAsciiCase(SafeNamePart(list[j].name), SafeNamePart(schedule.name))) {
        error = "rep.duplicate (" + schedule.name + ")";
        return false;
      }
    }
  }
  const std::string path = ReportsFilePath();
  // The reason of a failed write is dropped: a missing path and every write failure come out as
  // "noRights".
  std::string writeError;
  // The schedules name log folders and output folders: the owner's alone.
  if (path.empty() || !WriteFileAtomic(path, ReportsFileText(list), writeError, 0600)) {
    error = "noRights";
    return false;
  }
  return true;
}

// Locks a file beside reports.json, because the save replaces reports.json by a rename and a lock
// on the old file would not cover the new one. On success `error` and `detail` are left as the
// caller passed them.
bool LockReportsFile(platform::FileLock& lock, std::string& error, std::string& detail) {
  const std::string path = ReportsFilePath();
  std::string word;
  if (!path.empty() && lock.Acquire(path + ".lock", 0600, &word)) return true;
  error = word == "timeout" ? "locked" : "noRights";
  if (word == "timeout") detail = platform::LockHolderSentence(path + ".lock");
  return false;
}

bool CanWriteReports() {
  const std::string path = ReportsFilePath();
  // The save replaces the file by a rename in its folder, so the folder's
  // right decides; an existing file must also open for writing.
  if (path.empty() || !platform::CanWriteFolder(FolderOf(path))) return false;
  platform::FileInfo info;
  // Without a file to look at, as before the first save, the folder's right is enough.
  if (!platform::GetFileInfo(path, info, false)) return true;
  return platform::CanOpenForWriting(path);
}

}  // namespace tarv::net
