/*
 * Gathers one or two analysed periods into a ReportInput and writes the report document from it
 * through a context that lives for that one call. The input keeps plain pointers to the source
 * set, analysis and scan statistics, so these must outlive its use.
 */
#include "report/context.h"

#include <utility>

#include "scan/summary_sources.h"

namespace tarv {

ReportInput MakeReportInput(std::string sourceLabel, const SourceSet& set, const Analysis& analysis,
                            const ScanStats& stats) {
  ReportInput input;
  input.sourceLabel = std::move(sourceLabel);
  input.firstSourceName = FirstSourceLabel(set);
  input.analysis = &analysis;
  input.scan = &stats;
  input.sources = &set;
  return input;
}

void SetPreviousPeriod(ReportInput& input, std::string sourceLabel, const SourceSet& set, const Analysis& analysis,
                       const ScanStats& stats) {
  input.previousSourceLabel = std::move(sourceLabel);
  input.previousAnalysis = &analysis;
  input.previousScan = &stats;
  input.previousSources = &set;
}

void BuildReportJson(ReportOutput& out, const ReportInput& input, const ReportOptions& options) {
  ReportContext ctx(input, options);
  WriteReportDocument(ctx, out);
}

}  // namespace tarv
