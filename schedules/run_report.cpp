#include <algorithm>
#include <cstdio>

#include "cluster/cluster.h"
#include "config/registry.h"
#include "core/civil.h"
#include "core/files.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "report/service/report_page.h"
#include "report/service/report_service.h"
#include "report/texts/csv_table.h"
#include "report/texts/english_texts.h"
#include "report/texts/text_report.h"
#include "schedules/report_runs.h"

namespace tarv::net {
namespace {

constexpr std::string_view kExtensions[] = {".html", ".json", ".csv", ".txt"};

std::string_view ExtensionOf(const std::string& format) {
  if (format == "json") return ".json";
  if (format == "csv") return ".csv";
  if (format == "text") return ".txt";
  return ".html";
}

// The chapters the schedule's format shows: HTML and JSON hold them all.
ReportParts RenderedParts(const ReportSchedule& s) {
  if (s.format == "text") return TextReportParts();
  if (s.format == "csv") return CsvTableParts(s.table);
  return ReportParts();
}

// The file's content in the schedule's format; false with the reason.
bool RenderReport(const ReportSchedule& s, const ReportResult& result, std::string& content,
                  std::string& error) {
  if (s.format == "json") {
    content = *result.json;
    return true;
  }
  if (s.format != "text" && s.format != "csv") return EmbedReportJson(*result.json, content, error);
  JsonValue texts;
  LoadEnglishTexts(texts, LoadReportPage());
  JsonValue parsed;
  const JsonValue* report = result.report.get();
  if (report == nullptr) {
    std::string parseError;
    if (!ParseJson(*result.json, parsed, parseError, false)) {
      error = "internal error reading the report: " + parseError;
      return false;
    }
    report = &parsed;
  }
  if (s.format == "text") {
    content = WriteTextReport(*report, texts);
    return true;
  }
  return WriteCsvTable(*report, s.table, texts, content, error, ',');
}

// A folder the run makes is for the owner alone; one that exists (a shared
// out folder) keeps its rights.
bool MakeReportFolder(const std::string& folder) {
  platform::FileInfo info;
  if (platform::GetFileInfo(folder, info)) return info.isDirectory;
  const size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !CreateDirectories(folder.substr(0, slash))) return false;
  return platform::KeepFolderPrivate(folder, 0700);
}

// A schedule that runs more often than daily names its outputs with the
// hour and minute too, so that the runs of one day do not replace each other.
bool RunsWithinADay(const ReportSchedule& schedule) { return schedule.every != "day" && schedule.every != "week"; }

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string ReportOutputFolder(const ReportSchedule& schedule) {
  return schedule.out.empty() ? DataFolder("reports") : schedule.out;
}

bool OutLiesInDataFolder(std::string_view out) {
  const std::string data = DataFolder();
  if (data.empty() || out.size() <= data.size() + 1 || out.substr(0, data.size()) != data ||
      out[data.size()] != '/') {
    return false;
  }
  std::string_view rest = out.substr(data.size() + 1);
  if (rest.find('\0') != std::string_view::npos) return false;
  if (rest.back() == '/') rest.remove_suffix(1);
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view step = rest.substr(0, slash);
    if (step.empty() || step == "." || step == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

std::string ReportOutputName(const ReportSchedule& schedule, int64_t now) {
  const int64_t day = now / 86400 - (now % 86400 < 0 ? 1 : 0);
  const int64_t second = now - day * 86400;
  char date[32];
  if (RunsWithinADay(schedule)) {
    std::snprintf(date, sizeof date, "%08u-%02d%02d", CivilFromDays(day), static_cast<int>(second / 3600),
                  static_cast<int>(second % 3600 / 60));
  } else {
    std::snprintf(date, sizeof date, "%08u", CivilFromDays(day));
  }
  return SafeNamePart(schedule.name) + "-" + date + std::string(ExtensionOf(schedule.format));
}

bool IsReportOutputName(const ReportSchedule& schedule, std::string_view name) {
  const std::string prefix = SafeNamePart(schedule.name) + "-";
  if (name.size() < prefix.size() + 8 || name.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = name.substr(prefix.size());
  if (!AllDigits(rest.substr(0, 8))) return false;
  rest.remove_prefix(8);
  // The hour and minute of a run within a day (any schedule's: its
  // "every" may have changed since the file was written).
  if (rest.size() >= 5 && rest[0] == '-' && AllDigits(rest.substr(1, 4))) rest.remove_prefix(5);
  return std::find(std::begin(kExtensions), std::end(kExtensions), rest) != std::end(kExtensions);
}

bool RunReport(const ReportSchedule& s, std::string& outputPath, std::string& error) {
  const int64_t now = platform::NowUnix();
  ReportRequest request;
  request.paths = s.site.empty() ? s.paths : StoreSummariesOfSite(s.site, "");
  if (request.paths.empty()) {
    error = s.site.empty() ? "no paths" : "this server does not collect a site called " + s.site;
    return false;
  }
  ReportPeriodWindow(s, now, request.from, request.to);
  request.endsNow = request.to == now;
  request.parts = RenderedParts(s);
  // HTML and JSON are made from the report's text alone.
  request.textOnly = s.format != "text" && s.format != "csv";
  // A job of its own: nothing is shared with other runs or the API's cache.
  AnalysisJob job{ScanOptions()};
  ReportResult result;
  MakeReportFromPaths(job, result, request);
  if (result.code != 0) {
    error = result.error.empty() ? "cannot read the source" : result.error;
    return false;
  }
  std::string content;
  if (!RenderReport(s, result, content, error)) return false;
  const std::string folder = ReportOutputFolder(s);
  if (folder.empty() || !MakeReportFolder(folder)) {
    error = "cannot create " + folder;
    return false;
  }
  outputPath = folder + "/" + ReportOutputName(s, now);
  // A report is an analysis of whole logs: for the owner alone.
  if (!WriteFileAtomic(outputPath, content, error, 0600)) return false;
  PruneReportOutputs(s, folder);
  return true;
}

void PruneReportOutputs(const ReportSchedule& schedule, const std::string& folder) {
  if (schedule.keep < 1) return;
  std::vector<platform::DirEntry> entries;
  if (!platform::ListDirectory(folder, entries)) return;
  std::vector<std::string> names;
  for (const platform::DirEntry& entry : entries) {
    if (entry.info.isRegular && IsReportOutputName(schedule, entry.name)) names.push_back(entry.name);
  }
  if (names.size() <= static_cast<size_t>(schedule.keep)) return;
  // The names end in the date (and the time of day), so the oldest come
  // first; each name is one run.
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i < names.size() - static_cast<size_t>(schedule.keep); ++i) {
    platform::RemoveFile(folder + "/" + names[i]);
  }
}

}  // namespace tarv::net
