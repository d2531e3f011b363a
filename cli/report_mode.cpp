/*
 * Turns log files into one report and writes it as JSON, an HTML page, CSV or text. RunReportMode
 * and RunOpenMode settle the format and target, then both go through ProduceReport: collect the
 * sources, analyse them, add the comparison period, build the JSON, render it and write it. JSON
 * is the common form, and Render replaces it in place with the other outputs. CommandLine is
 * changed on the way, as its paths are made full and --open fills in the output path.
 */
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/arg_error.h"
#include "cli/latest_files.h"
#include "cli/output.h"
#include "cli/report_modes.h"
#include "cli/sources.h"
#include "cli/usage.h"
#include "core/json.h"
#include "core/text.h"
#include "report/context.h"
#include "report/service/report_page.h"
#include "report/service/report_sources.h"
#include "report/texts/csv_table.h"
#include "report/texts/english_texts.h"
#include "report/texts/text_report.h"
#include "scan/summary_sources.h"

namespace tarv {
namespace {

// --format, else the extension of --out, else json; lower-cased, with the
// usual short forms.
std::string ChooseFormat(const CommandLine& line) {
  std::string format = line.format;
  if (format.empty()) {
    const size_t dot = line.out.rfind('.');
    const size_t separator = line.out.find_last_of("/\\");
    // A dot counts only after the last separator: "out.d/report" has its dot at 5 - 2 = 3 and its
    // separator at 5, so it falls back to json, while "report.HTM" gives "HTM" and ends as html.
    format = dot != std::string::npos && (separator == std::string::npos || dot > separator)
                 ? line.out.substr(dot + 1)
                 : "json";
  }
  for (char& c : format) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (format == "htm") return "html";
  if (format == "txt") return "text";
  return format;
}

// The arguments refused for this format; 0 when they fit.
int CheckFormat(const CommandLine& line, const std::string& format) {
  // Expects the name as ChooseFormat leaves it, lower-cased and with short forms replaced; an
  // --out ending in another extension is refused here too.
  if (format != "json" && format != "html" && format != "csv" && format != "text") {
    return ArgError("--format takes json, html, csv or text, not", format);
  }
  if (!line.table.empty() && format != "csv") {
    return ArgError("--table needs --format csv (or an --out file ending in .csv), not", format);
  }
  if (line.withText && format != "json") return ArgError("--with-text only applies to JSON, not", format);
  return 0;
}

// The previous period is read whole, whatever the window says.
bool AnalysePrevious(CommandLine& line, SourceSet& set, Analysis& analysis, ScanStats& stats,
                     std::string& sourceText) {
  // Rewrites the paths in place, so BuildSourceSet below gets the full ones.
  sourceText = MakeFullPaths(line.comparePaths);
  std::string error;
  if (!BuildSourceSet(line.comparePaths, set, error)) {
    std::fprintf(stderr, "cannot read --compare: %s\n", error.c_str());
    return false;
  }
  ApplyLatest(line, set, false);
  // A copy, so the window in line.scanOptions stays as given.
  ScanOptions whole = line.scanOptions;
  whole.since = std::numeric_limits<int64_t>::min();
  whole.until = std::numeric_limits<int64_t>::max();
  if (!AnalyseSet(set, ReportScanOptions(whole), analysis, stats, error)) {
    std::fprintf(stderr, "cannot read --compare %s: %s\n", sourceText.c_str(), error.c_str());
    return false;
  }
  return true;
}

// The chapters the output shows: the text and a CSV table read a few, every
// other output the whole document.
ReportParts RenderedParts(const CommandLine& line, const std::string& format) {
  if (format == "text") return TextReportParts();
  // Listing the tables needs the whole document, as it counts the rows of each.
  if (format == "csv" && !line.tables) return CsvTableParts(line.table);
  return ReportParts();
}

// The rendered output; false (with the exit code) when it cannot be made.
bool Render(const CommandLine& line, const std::string& format, std::string& json, int& code) {
  // The page embeds the JSON as it is, so HTML needs no parsing here.
  if (format == "html") {
    std::string page;
    std::string error;
    if (!EmbedReportJson(json, page, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      code = 1;
      return false;
    }
    json = std::move(page);
    return true;
  }
  // Plain JSON is already the finished output and skips the parse.
  if (format == "json" && !line.withText && !line.tables) return true;
  JsonValue report;
  std::string error;
  if (!ParseReportParts(json, RenderedParts(line, format), report, error)) {
    std::fprintf(stderr, "internal error reading the report: %s\n", error.c_str());
    code = 1;
    return false;
  }
  JsonValue texts;
  LoadEnglishTexts(texts, LoadReportPage());
  // Comes before the format checks: the list of names and row counts, parted by tabs, replaces
  // JSON, text or CSV output.
  if (line.tables) {
    json.clear();
    for (const CsvTableInfo& table : ListTables(report)) json += table.name + "\t" + std::to_string(table.rows) + "\n";
  } else if (format == "json") {
    json = JsonToText(RenderAllAdvice(texts, report)) + "\n";
  } else if (format == "text") {
    json = WriteTextReport(report, texts);
  } else {
    std::string csv;
    if (!WriteCsvTable(report, line.table, texts, csv, error, line.csvSeparator)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      // A table that cannot be written counts as a wrong argument, hence 2 and not 1.
      code = 2;
      return false;
    }
    // The three bytes are the UTF-8 byte order mark, which tells spreadsheet programs the
    // encoding. It goes into files only; on standard output it would stick to the first column
    // name.
    json = line.out.empty() || line.out == "-" ? std::move(csv) : "\xEF\xBB\xBF" + csv;
  }
  return true;
}

// Standard output gets the path alone and the messages go to standard error, so a script can read
// the path. The flush puts it out before the browser is tried.
int OpenWritten(const std::string& path) {
  std::fprintf(stdout, "%s\n", path.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "Tarv: report written to %s\n", path.c_str());
  if (OpenInBrowser(path)) return 0;
  std::fprintf(stderr,
               "the report could not be opened in a browser; no browser is registered on this machine. Open the "
               "file above, or write the report where you want it: tarv --report <log> --out report.html\n");
  return 1;
}

// Why the one file given holds no line to report on, in its own terms.
std::string UnrecognizedSentence(const CommandLine& line, const SourceSet& set, const std::string& sourceText) {
  // The file's own error word is used only when the set holds exactly one file; otherwise the
  // general sentences below apply.
  const std::string word = set.files.size() == 1 ? set.files.front().error : std::string();
  if (word == "empty") return sourceText + " is empty";
  if (word == "errorLog") return sourceText + " is an error log of nginx or Apache; give the access log beside it";
  if (!line.logFormat.empty()) return "no line of " + sourceText + " matches the format given with --log-format";
  return "unrecognized format: " + sourceText + " has no W3C #Fields line and no line of a format Tarv knows";
}

int ProduceReport(CommandLine& line, const std::string& format) {
  const std::string sourceText = MakeFullPaths(line.reportPaths);
  SourceSet set;
  std::string error;
  if (!BuildSourceSet(line.reportPaths, set, error)) {
    std::fprintf(stderr, "cannot read %s\n", error.c_str());
    return 1;
  }
  ApplyLatest(line, set, true);
  AddUnreadOnServer(line, set);
  Analysis analysis;
  ScanStats stats;
  if (!AnalyseSet(set, ReportScanOptions(line.scanOptions), analysis, stats, error)) {
    if (error == "unrecognized format") {
      std::fprintf(stderr, "%s\n", UnrecognizedSentence(line, set, sourceText).c_str());
    } else {
      std::fprintf(stderr, "cannot read %s: %s\n", sourceText.c_str(), error.c_str());
    }
    return 1;
  }

  ReportInput input = MakeReportInput(sourceText, set, analysis, stats);
  // Declared outside the if, so that what SetPreviousPeriod was given still exists when
  // BuildReportJson runs.
  SourceSet previousSet;
  Analysis previous;
  ScanStats previousStats;
  if (!line.comparePaths.empty()) {
    std::string previousText;
    if (!AnalysePrevious(line, previousSet, previous, previousStats, previousText)) return 1;
    SetPreviousPeriod(input, previousText, previousSet, previous, previousStats);
  }
  ReportOutput output;
  BuildReportJson(output, input, line.reportOptions);

  int code = 0;
  // Render changes only the JSON text; worstSeverity stays in output for the --fail-on check at
  // the end.
  if (!Render(line, format, output.json, code)) return code;
  const std::string target = line.out == "-" ? std::string() : line.out;
  if (!WriteReportOutput(target, output.json, error)) {
    SayOutputFailure(target, error);
    return 1;
  }
  // From here on the report is already written, so a non-zero code does not mean that it is
  // absent.
  if (line.open && OpenWritten(line.out) != 0) return 1;
  // The report covers what could be read; files this account may not read
  // are a reading failure all the same.
  if (const std::string refused = AccessDeniedSentence(set); !refused.empty()) {
    std::fprintf(stderr, "%s\n", refused.c_str());
    return 1;
  }
  if (line.foldersRefused != 0) return 1;
  // Reached only when nothing was refused, so a reading failure outranks the advice. A negative
  // failOn means not given; with 2, a worst severity of 2 or 3 returns 3.
  if (line.failOn >= 0 && output.worstSeverity >= line.failOn) return 3;
  return 0;
}

}  // namespace

// Picks the output path itself, which is why --out is refused. ProduceReport opens the browser,
// when line.open is set.
int RunOpenMode(CommandLine& line) {
  if (line.reportPaths.size() != 1 || !line.out.empty() || !line.format.empty() || line.failOn >= 0) {
    return ArgError("--open takes one file or folder, without --report, --out, --format or --fail-on", "--open");
  }
  line.out = DefaultReportPath(line.reportPaths.front());
  if (line.out.empty()) {
    std::fprintf(stderr, "cannot find a folder for the report: no home folder is known (set HOME or XDG_DATA_HOME)\n");
    return 1;
  }
  std::fprintf(stderr, "Tarv: reading %s\n", FullPath(line.reportPaths.front()).c_str());
  return ProduceReport(line, "html");
}

int RunReportMode(CommandLine& line) {
  if (line.reportPaths.empty()) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string format = ChooseFormat(line);
  // Wrong arguments end the run here, before any log is read.
  if (int refused = CheckFormat(line, format); refused != 0) return refused;
  return ProduceReport(line, format);
}

}  // namespace tarv
