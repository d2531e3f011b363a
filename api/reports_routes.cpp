/*
 * Answers the requests about scheduled reports: list them, save them, run one and download an
 * output. Nothing is kept here between requests, so saving, running and downloading each load the
 * stored schedules anew. Listing starts from the document of ReportsStatusJson and adds the output
 * files found on disk. Saving judges a whole list and writes it only when every entry passed.
 * Listing and downloading both go by IsReportOutputName, so the names offered and the names served
 * follow one rule.
 */
#include "api/reports_routes.h"

#include <algorithm>

#include "api/config_allowed.h"
#include "core/files.h"
#include "core/text.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "schedules/report_runs.h"

namespace tarv::net {
namespace {

// One output file as the folder listing gave it; at is the modification time in Unix form, which
// WriteStatusItem turns into UTC text.
struct ReportFile {
  std::string name;
  uint64_t bytes = 0;
  int64_t at = 0;
};

// The schedule's own outputs directly in its folder, by the rule pruning
// uses; links are not made reports and are left out, as the download
// refuses them.
std::vector<ReportFile> ReportFilesOf(const ReportSchedule& schedule) {
  std::vector<ReportFile> files;
  // Without a name or a folder there is nothing to match or list. A folder that cannot be listed
  // gives the same empty result, so the caller cannot tell the two apart.
  if (schedule.name.empty() || schedule.out.empty()) return files;
  std::vector<platform::DirEntry> entries;
  if (!platform::ListDirectory(schedule.out, entries)) return files;
  for (const platform::DirEntry& entry : entries) {
    if (!entry.info.isRegular || !IsReportOutputName(schedule, entry.name)) continue;
    files.push_back({entry.name, entry.info.size, entry.info.modifiedUnix});
  }
  // The newest date first.
  std::sort(files.begin(), files.end(),
            [](const ReportFile& a, const ReportFile& b) { return a.name > b.name; });
  return files;
}

// Copies the members of the status item as they are and adds files at the end, so an item must not
// bring a files member of its own or the key would stand twice.
void WriteStatusItem(JsonWriter& writer, const JsonValue& item) {
  writer.BeginObject(false);
  for (const JsonMember& member : item.members) {
    writer.Key(member.key);
    WriteJsonValue(writer, member.value);
  }
  writer.Key("files").BeginArray(false);
  ReportSchedule schedule;
  // The item is parsed back into a schedule because ReportFilesOf needs the name and the out
  // folder in that form.
  ParseReportSchedule(item, schedule);
  for (const ReportFile& file : ReportFilesOf(schedule)) {
    writer.BeginObject(true).KeyString("name", file.name).Key("bytes").UInt64(file.bytes);
    writer.KeyString("at", FormatUtcIso(file.at)).EndObject();
  }
  writer.EndArray().EndObject();
}

// A member copied as a string; other kinds become "".
void CopyString(JsonWriter& writer, const JsonValue& status, std::string_view key) {
  // A key that the status lacks is left out of the answer altogether.
  if (const JsonValue* value = status.Find(key)) {
    writer.KeyString(key, value->kind == JsonKind::String ? value->text : std::string());
  }
}

// Goes by the end of the name alone and minds case: a.html is text/html, while a.HTML falls
// through to plain text.
std::string_view ContentTypeOf(std::string_view file) {
  auto endsWith = [file](std::string_view end) {
    // The size test must come first: for a name of 3 characters against .html, 3 - 5 would wrap
    // round as unsigned and substr would throw.
    return file.size() >= end.size() && file.substr(file.size() - end.size()) == end;
  };
  if (endsWith(".html")) return "text/html; charset=utf-8";
  if (endsWith(".json")) return "application/json; charset=utf-8";
  if (endsWith(".csv")) return "text/csv; charset=utf-8";
  return "text/plain; charset=utf-8";
}

// An out folder outside the data folder that the schedule of that name does
// not have already: only the command line may name such a folder.
bool OutRefused(const ReportSchedule& schedule, const std::vector<ReportSchedule>& stored) {
  if (schedule.out.empty() || OutLiesInDataFolder(schedule.out)) return false;
  // Name and folder must match in the same stored entry: if a has /x, then b asking for /x is
  // refused, and so is a asking for /y.
  return std::none_of(stored.begin(), stored.end(), [&](const ReportSchedule& s) {
    return s.name == schedule.name && s.out == schedule.out;
  });
}

}  // namespace

std::string ReportsListRoute() {
  JsonValue status;
  std::string error;
  ParseJson(ReportsStatusJson(), status, error, false);
  JsonWriter writer{};
  writer.BeginObject(false);
  CopyString(writer, status, "file");
  CopyString(writer, status, "error");
  writer.KeyBool("writable", CanWriteReports() && ConfigAllowed());
  writer.Key("reports").BeginArray(false);
  // A missing member or one of another kind leaves the list empty, so reports is an array in every
  // answer.
  if (const JsonValue* reports = status.Find("reports");
      reports != nullptr && reports->kind == JsonKind::Array) {
    for (const JsonValue& item : reports->items) WriteStatusItem(writer, item);
  }
  writer.EndArray().EndObject();
  return writer.TakeText();
}

// Gives one result per entry, in the order sent. Only an unusable body gets an error answer; a
// refused entry, a lock not gained and a failed write all come back as an ordinary document with
// saved false, so callers must read that member.
HttpResponse ReportsSaveRoute(const HttpRequest& request) {
  JsonValue body;
  std::string error;
  const JsonValue* list = nullptr;
  if (!request.body.empty() && ParseJson(request.body, body, error, false)) {
    // A bare array is taken as well as an object with reports. The pointer leads into body, which
    // must stay alive and unchanged while list is used.
    list = body.kind == JsonKind::Array ? &body : body.Find("reports");
  }
  if (list == nullptr || list->kind != JsonKind::Array) {
    return JsonErrorResponse(400, "badBody", R"(send {"reports": [ ... ]})");
  }
  std::vector<ReportSchedule> stored;
  LoadReports(stored, error);
  std::vector<ReportSchedule> schedules;
  bool allValid = true;
  JsonWriter writer{};
  writer.BeginObject(false).Key("results").BeginArray(false);
  for (const JsonValue& item : list->items) {
    ReportSchedule schedule;
    ParseReportSchedule(item, schedule);
    // An empty code means valid. The folder rule is asked first, and when it refuses,
    // ValidateReport is not run, as an entry carries one code.
    const std::string code = OutRefused(schedule, stored) ? "rep.outData" : ValidateReport(schedule);
    writer.BeginObject(true).KeyString("name", schedule.name).KeyBool("ok", code.empty());
    if (!code.empty()) writer.KeyString("error", code);
    writer.EndObject();
    // The loop goes on after a bad entry so that each gets its result: if the second of three
    // fails, ok reads true, false, true and nothing is saved.
    allValid = allValid && code.empty();
    schedules.push_back(std::move(schedule));
  }
  writer.EndArray();
  // Declared outside the branches so that it outlives the SaveReports call. The lock is asked for
  // only once all entries are valid.
  platform::FileLock lock;
  std::string detail;
  if (!allValid) {
    writer.KeyBool("saved", false);
  } else if (!LockReportsFile(lock, error, detail)) {
    writer.KeyBool("saved", false).KeyString("error", error);
    if (!detail.empty()) writer.KeyString("detail", detail);
  } else if (SaveReports(schedules, error)) {
    writer.KeyBool("saved", true).Key("count").UInt64(schedules.size());
  } else {
    writer.KeyBool("saved", false).KeyString("error", error);
  }
  writer.EndObject();
  return JsonResponse(writer.TakeText());
}

HttpResponse ReportsRunRoute(const HttpRequest& request) {
  const std::string name = request.Query("name");
  if (name.empty()) return JsonErrorResponse(400, "nameRequired", "name says which report to make");
  std::vector<ReportSchedule> schedules;
  std::string error;
  if (!LoadReports(schedules, error)) return JsonErrorResponse(500, "badReports", error);
  // Case is ignored here, unlike in ReportFileRoute, and the answer gives the name as it is
  // stored.
  auto found = std::find_if(schedules.begin(), schedules.end(),
                            [&](const ReportSchedule& s) { return EqualsIgnoringAsciiCase(s.name, name); });
  if (found == schedules.end()) return JsonErrorResponse(404, "notFound", name);
  std::string path;
  if (!RunReport(*found, path, error)) return JsonErrorResponse(500, "cannotMake", error);
  JsonWriter writer{};
  writer.BeginObject(false).KeyString("name", found->name).KeyString("file", path).EndObject();
  return JsonResponse(writer.TakeText());
}

HttpResponse ReportFileRoute(const HttpRequest& request) {
  const std::string name = request.Query("name");
  const std::string file = request.Query("file");
  if (name.empty() || file.empty())
    return JsonErrorResponse(400, "nameRequired", "give the report and the file");
  std::vector<ReportSchedule> schedules;
  std::string error;
  if (!LoadReports(schedules, error)) return JsonErrorResponse(500, "badSchedule", error);
  auto found = std::find_if(schedules.begin(), schedules.end(),
                            [&](const ReportSchedule& s) { return s.name == name; });
  if (found == schedules.end()) return JsonErrorResponse(404, "noSuchReport", name);
  // Only the names a run writes, so no other file of the folder is served.
  if (!IsReportOutputName(*found, file)) return JsonErrorResponse(400, "badName", file);
  const std::string folder = ReportOutputFolder(*found);
  // A link at the name is not followed, so nothing outside the folder is served.
  std::string bytes;
  platform::FileOwnerMode owner;
  // No folder, no such file and a failed read all give the same 404.
  if (folder.empty() || !platform::ReadFileWithOwner(folder + "/" + file, kWholeFileLimit, bytes, owner)) {
    return JsonErrorResponse(404, "noSuchReport", file);
  }
  HttpResponse response;
  response.contentType = std::string(ContentTypeOf(file));
  response.body = std::move(bytes);
  return response;
}

}  // namespace tarv::net
