#include <cstdio>
#include <string>

#include "analysis/summary_file.h"
#include "cli/arg_error.h"
#include "cli/latest_files.h"
#include "cli/output.h"
#include "cli/report_modes.h"
#include "cli/sources.h"
#include "platform/machine_name.h"
#include "report/service/report_sources.h"
#include "scan/summary_sources.h"

namespace tarv {
namespace {

// An open end of the window is stored as 0.
int64_t StoredBound(int64_t bound) {
  return bound == std::numeric_limits<int64_t>::min() || bound == std::numeric_limits<int64_t>::max() ? 0 : bound;
}

}  // namespace

int RunSummaryMode(CommandLine& line) {
  if (!line.reportPaths.empty() || !line.searchPaths.empty() || !line.comparePaths.empty() || !line.table.empty() ||
      line.tables || line.withText) {
    return ArgError("--summary cannot be combined with --report, --compare, --search, --table or --with-text",
                    "--summary");
  }
  if (line.out.empty()) return ArgError("--summary needs --out to say where the summary goes", "--summary");
  // An ssh:// address is a remote source, never a local path of that name.
  if (auto ended = FetchSshSources(line)) return *ended;

  MakeFullPaths(line.summaryPaths);
  SourceSet set;
  std::string error;
  if (!BuildSourceSet(line.summaryPaths, set, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  ApplyLatest(line, set, true);
  Analysis analysis;
  ScanStats stats;
  if (!AnalyseSet(set, line.scanOptions, analysis, stats, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  FinishAnalysis(analysis);

  SummaryHeader header;
  header.machine = platform::MachineName();
  header.logPath = set.roots.empty() ? set.name : set.roots.front();
  header.fileName = FirstSourceLabel(set);
  header.labels = SourceLabels(set);
  header.since = StoredBound(line.windowFrom);
  header.until = StoredBound(line.windowTo);
  std::string bytes;
  if (!WriteSummary(analysis, stats, header, bytes)) {
    std::fprintf(stderr, "the summary could not be built\n");
    return 1;
  }
  const std::string target = line.out == "-" ? std::string() : line.out;
  if (!WriteReportOutput(target, bytes, error)) {
    SayOutputFailure(target, error);
    return 1;
  }
  // An HTTP.sys error log's lines are lines of the summary too.
  std::fprintf(stderr, "Tarv: summary of %llu lines in %s (%.2f MB)\n",
               static_cast<unsigned long long>(analysis.lines + analysis.httpErr.lines), line.out.c_str(),
               static_cast<double>(bytes.size()) / 1048576.0);
  // The summary holds what could be read; files this account may not read
  // are a reading failure all the same.
  if (const std::string refused = AccessDeniedSentence(set); !refused.empty()) {
    std::fprintf(stderr, "%s\n", refused.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tarv
