/*
 * Runs --search: the query is parsed, the paths become a set of files, a scan finds the asked page
 * of matching lines, and the hits are written as text, JSON or CSV. A refused query or format
 * returns 2 before the source set is built; a failed read or write returns 1. Counts, errors and
 * notes on files passed over go to standard error, so that the output target holds nothing but
 * results.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/analysis.h"
#include "cli/arg_error.h"
#include "cli/output.h"
#include "cli/text_modes.h"
#include "core/text.h"
#include "logs/query/query.h"
#include "report/service/report_sources.h"
#include "report/texts/csv_table.h"
#include "scan/scan_driver.h"
#include "scan/search_page.h"
#include "scan/search_result.h"
#include "scan/stored_lines.h"

namespace tarv {
namespace {

// What the search passed over and why, so that "0 of 0" is never the whole
// answer: HTTP.sys error logs hold no requests to match, and a file that
// could not be read is named with its reason.
void SayUnsearched(const SourceSet& set) {
  uint64_t httpErr = 0;
  for (const SourceFile& file : set.files) {
    // Access denied is left out below because AccessDeniedSentence reports it at the end of the
    // run; a file outside the time window was passed over on request, which is no failure.
    if (file.httpErr != 0) {
      ++httpErr;
    } else if (!file.error.empty() && file.error != "outsideWindow" && file.error != kAccessDenied) {
      std::fprintf(stderr, "Tarv: not searched: %s (%s)\n", file.path.c_str(), ScanErrorSentence(file.error));
    }
  }
  if (httpErr == 1) {
    std::fprintf(stderr, "Tarv: 1 HTTP.sys error log was not searched: a query reads the lines of access logs\n");
  } else if (httpErr > 1) {
    std::fprintf(stderr, "Tarv: %llu HTTP.sys error logs were not searched: a query reads the lines of access logs\n",
                 static_cast<unsigned long long>(httpErr));
  }
}

// --format, else the extension of the output file; "" when refused.
std::string SearchFormat(const CommandLine& line) {
  std::string format = ToLowerAscii(line.format);
  if (format.empty()) {
    const size_t dot = line.out.rfind('.');
    const size_t separator = line.out.find_last_of("/\\");
    // A dot counts only after the last separator: logs.d/out has its dot at 4 and its separator at
    // 6, so it has no extension and gives text.
    const bool extension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
    const std::string word = extension ? line.out.substr(dot + 1) : "";
    return word == "json" || word == "csv" ? word : "text";
  }
  if (format == "txt" || format == "log") return "text";
  // An unknown word goes back as it stands, so that the caller can name it in its refusal.
  return format;
}

// Entry names and lines come from outside: their control characters are
// shown as escapes rather than sent to the terminal.
std::string HitsAsText(const std::vector<SearchHit>& hits) {
  std::string out;
  for (const SearchHit& hit : hits) {
    out += VisibleText(hit.file) + ":" + std::to_string(hit.lineNumber) + ": " + VisibleText(hit.text, "\t") + "\n";
  }
  return out;
}

// One row per hit: the file, the line number and every column of the hits'
// formats, in order of first appearance. Each format's list is looked at
// once, however many hits share it.
std::string HitsAsCsv(const std::vector<SearchHit>& hits, char separator, bool toFile) {
  // The views point into the column lists the hits refer to, so they must not outlive those lists.
  std::vector<std::string_view> columns;
  std::unordered_map<std::string_view, size_t> position;
  // For each format met: where each of its columns goes in the row.
  std::unordered_map<const std::vector<std::string>*, std::vector<size_t>> placing;
  for (const SearchHit& hit : hits) {
    const std::vector<std::string>& names = hit.Columns();
    // The list's address identifies the format. With formats {date, url} and {url, status} the
    // columns become date, url, status, and the second format's places are 1 and 2.
    auto [place, fresh] = placing.try_emplace(&names);
    if (!fresh) continue;
    place->second.reserve(names.size());
    for (const std::string& name : names) {
      auto [found, added] = position.try_emplace(name, columns.size());
      if (added) columns.push_back(name);
      place->second.push_back(found->second);
    }
  }
  // The byte order mark lets a spreadsheet program read the file as UTF-8; on standard output the
  // next program could take it as part of the first column name.
  std::string out = toFile ? "\xEF\xBB\xBF" : "";
  out += std::string("file") + separator + "line";
  for (std::string_view column : columns) out += separator + CsvCell(column);
  out += "\r\n";
  std::vector<std::string_view> row;
  for (const SearchHit& hit : hits) {
    const std::vector<std::string>& names = hit.Columns();
    const std::vector<std::string_view> values = SplitLine(hit.text, names);
    const std::vector<size_t>& place = placing[&names];
    // A name repeated in one format keeps its first value.
    row.assign(columns.size(), std::string_view());
    // Whether a cell is filled is kept apart from its value, because a first value may itself be
    // empty and must still win over a later one.
    std::vector<bool> filled(columns.size(), false);
    for (size_t i = 0; i < place.size() && i < values.size(); ++i) {
      if (filled[place[i]]) continue;
      filled[place[i]] = true;
      row[place[i]] = values[i];
    }
    out += CsvCell(hit.file) + separator + std::to_string(hit.lineNumber);
    for (std::string_view value : row) out += separator + CsvCell(value);
    out += "\r\n";
  }
  return out;
}

int RunSearchCommand(CommandLine& line) {
  if (line.query.empty()) {
    std::fprintf(stderr, "--search needs a query, for example: tarv --search /var/log/nginx/access.log \"status:5xx url:/api/*\"\n");
    return 2;
  }
  Query query;
  std::string error;
  if (!ParseQuery(line.query, query, error)) {
    std::fprintf(stderr, "search: %s\n", error.c_str());
    return 2;
  }
  const std::string format = SearchFormat(line);
  if (format != "text" && format != "json" && format != "csv") {
    return ArgError("--format for --search takes text, json or csv, not", format);
  }
  std::vector<std::string> paths = line.searchPaths;
  MakeFullPaths(paths);
  SourceSet set;
  if (!BuildSourceSet(paths, set, error)) {
    std::fprintf(stderr, "cannot read %s\n", error.c_str());
    return 1;
  }
  if (line.latest != 0) {
    const size_t before = set.files.size();
    if (KeepLatest(set, line.latest) > 0) {
      std::fprintf(stderr, "Tarv: searching the %zu newest of %zu log files (--latest)\n", set.files.size(), before);
    }
  }
  query.maskPersonal = line.reportOptions.masked;
  ScanOptions options = line.scanOptions;
  // The options hold only a pointer, so the query has to live until the scan has returned.
  options.search = &query;
  Analysis analysis;
  ScanStats stats;
  if (!AnalyzeSearchPage(set, options, line.skip, line.limit, analysis, stats, error)) {
    std::fprintf(stderr, "cannot read %s\n", error.c_str());
    return 1;
  }
  // The skip was already given to AnalyzeSearchPage, so the hits are taken from 0 here; adding
  // line.skip again would pass over matches twice.
  const std::vector<SearchHit> hits = SearchLines(analysis, &set, 0, line.limit, line.reportOptions.masked);
  // An empty target means standard output to WriteReportOutput, and it also keeps the byte order
  // mark out of the CSV.
  const std::string target = line.out == "-" ? std::string() : line.out;
  std::string out;
  if (format == "json") {
    out = WriteSearchResult(line.query, analysis.searchMatches, line.skip, hits) + "\n";
  } else if (format == "csv") {
    out = HitsAsCsv(hits, line.csvSeparator, !target.empty());
  } else {
    out = HitsAsText(hits);
  }
  if (!WriteReportOutput(target, out, error)) {
    SayOutputFailure(target, error);
    return 1;
  }
  std::fprintf(stderr, "Tarv: %zu of %llu matching %s%s, in %.2f s\n", hits.size(),
               static_cast<unsigned long long>(analysis.searchMatches), analysis.searchMatches == 1 ? "line" : "lines",
               line.skip != 0 ? " (after --skip)" : "", stats.seconds);
  SayUnsearched(set);
  // The hits are already written at this point; exit code 1 tells a script that they may be
  // incomplete. A search that merely matched nothing ends with 0.
  if (const std::string refused = AccessDeniedSentence(set); !refused.empty()) {
    std::fprintf(stderr, "%s\n", refused.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int RunSearchMode(CommandLine& line) {
  // A negative failOn means that --fail-on was not given, so a threshold of 0 is refused too.
  if (!line.reportPaths.empty() || line.open || line.reportThisMachine || !line.comparePaths.empty() ||
      line.failOn >= 0 || !line.table.empty() || line.tables || line.withText) {
    return ArgError("--search cannot be combined with --report, --compare, --open, --fail-on, --table, --tables or "
                    "--with-text",
                    "--search");
  }
  return RunSearchCommand(line);
}

}  // namespace tarv
