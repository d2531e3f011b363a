#include "api/reports_routes.h"

#include <algorithm>

#include "api/config_allowed.h"
#include "core/files.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/private_file.h"
#include "schedules/report_runs.h"

namespace tarv::net {
namespace {

struct ReportFile {
  std::string name;
  uint64_t bytes = 0;
  int64_t at = 0;
};

// Files named "<safe name>-..." directly in the folder; links are not made
// reports and are left out, as the download refuses them.
std::vector<ReportFile> ReportFilesOf(const std::string& name, const std::string& folder) {
  std::vector<ReportFile> files;
  if (name.empty() || folder.empty()) return files;
  const std::string prefix = SafeNamePart(name) + "-";
  std::vector<platform::DirEntry> entries;
  if (!platform::ListDirectory(folder, entries)) return files;
  for (const platform::DirEntry& entry : entries) {
    if (!entry.info.isRegular || entry.name.compare(0, prefix.size(), prefix) != 0) continue;
    files.push_back({entry.name, entry.info.size, entry.info.modifiedUnix});
  }
  // The newest date first.
  std::sort(files.begin(), files.end(),
            [](const ReportFile& a, const ReportFile& b) { return a.name > b.name; });
  return files;
}

void WriteStatusItem(JsonWriter& writer, const JsonValue& item) {
  writer.BeginObject(false);
  for (const JsonMember& member : item.members) {
    writer.Key(member.key);
    WriteJsonValue(writer, member.value);
  }
  writer.Key("files").BeginArray(false);
  const std::string name = JsonValue::StringOr(item.Find("name"));
  const std::string out = JsonValue::StringOr(item.Find("out"));
  for (const ReportFile& file : ReportFilesOf(name, out)) {
    writer.BeginObject(true).KeyString("name", file.name).Key("bytes").UInt64(file.bytes);
    writer.KeyString("at", FormatUtcIso(file.at)).EndObject();
  }
  writer.EndArray().EndObject();
}

// A member copied as a string; other kinds become "".
void CopyString(JsonWriter& writer, const JsonValue& status, std::string_view key) {
  if (const JsonValue* value = status.Find(key)) {
    writer.KeyString(key, value->kind == JsonKind::String ? value->text : std::string());
  }
}

std::string_view ContentTypeOf(std::string_view file) {
  auto endsWith = [file](std::string_view end) {
    return file.size() >= end.size() && file.substr(file.size() - end.size()) == end;
  };
  if (endsWith(".html")) return "text/html; charset=utf-8";
  if (endsWith(".json")) return "application/json; charset=utf-8";
  if (endsWith(".csv")) return "text/csv; charset=utf-8";
  return "text/plain; charset=utf-8";
}

// One plain name in the folder: no separator, no parent, no control byte.
bool IsPlainFileName(std::string_view file) {
  if (file.find("..") != std::string_view::npos) return false;
  return std::none_of(file.begin(), file.end(),
                      [](char c) { return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32; });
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
  if (const JsonValue* reports = status.Find("reports");
      reports != nullptr && reports->kind == JsonKind::Array) {
    for (const JsonValue& item : reports->items) WriteStatusItem(writer, item);
  }
  writer.EndArray().EndObject();
  return writer.TakeText();
}

HttpResponse ReportsSaveRoute(const HttpRequest& request) {
  JsonValue body;
  std::string error;
  const JsonValue* list = nullptr;
  if (!request.body.empty() && ParseJson(request.body, body, error, false)) {
    list = body.kind == JsonKind::Array ? &body : body.Find("reports");
  }
  if (list == nullptr || list->kind != JsonKind::Array) {
    return JsonErrorResponse(400, "badBody", R"(send {"reports": [ ... ]})");
  }
  std::vector<ReportSchedule> schedules;
  bool allValid = true;
  JsonWriter writer{};
  writer.BeginObject(false).Key("results").BeginArray(false);
  for (const JsonValue& item : list->items) {
    ReportSchedule schedule;
    ParseReportSchedule(item, schedule);
    const std::string code = ValidateReport(schedule);
    writer.BeginObject(true).KeyString("name", schedule.name).KeyBool("ok", code.empty());
    if (!code.empty()) writer.KeyString("error", code);
    writer.EndObject();
    allValid = allValid && code.empty();
    schedules.push_back(std::move(schedule));
  }
  writer.EndArray();
  platform::FileLock lock;
  if (!allValid) {
    writer.KeyBool("saved", false);
  } else if (!LockReportsFile(lock)) {
    writer.KeyBool("saved", false).KeyString("error", "noRights");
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
  if (!IsPlainFileName(file)) return JsonErrorResponse(400, "badName", file);
  std::vector<ReportSchedule> schedules;
  std::string error;
  if (!LoadReports(schedules, error)) return JsonErrorResponse(500, "badSchedule", error);
  auto found = std::find_if(schedules.begin(), schedules.end(),
                            [&](const ReportSchedule& s) { return s.name == name; });
  if (found == schedules.end()) return JsonErrorResponse(404, "noSuchReport", name);
  // The files carry the name as the run writes it.
  const std::string prefix = SafeNamePart(found->name) + "-";
  if (file.compare(0, prefix.size(), prefix) != 0) return JsonErrorResponse(400, "badName", file);
  const std::string folder = ReportOutputFolder(*found);
  // A link at the name is not followed, so nothing outside the folder is served.
  std::string bytes;
  platform::FileOwnerMode owner;
  if (folder.empty() || !platform::ReadFileWithOwner(folder + "/" + file, kWholeFileLimit, bytes, owner)) {
    return JsonErrorResponse(404, "noSuchReport", file);
  }
  HttpResponse response;
  response.contentType = std::string(ContentTypeOf(file));
  response.body = std::move(bytes);
  return response;
}

}  // namespace tarv::net
