/*
 * Builds the whole report as one JSON text through the single writer held in the context. Figures
 * and advice are settled before any output, because the header already states the worst severity
 * and the advice counts. The chapters follow in the order of their ids, and the skipped list comes
 * after them, so an entry added while a chapter is being written still appears. The finished text
 * moves into the output only at the end.
 */
#include "report/document.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "report/advice/advice_rules.h"
#include "report/analysis_records.h"
#include "report/chapters/chapters.h"
#include "report/report_parts.h"
#include "report/sample_lines.h"

namespace tarv {
namespace {

// The writers of the chapters, in the order of their ids.
constexpr void (*kChapterWriters[])(ReportContext&) = {
    WriteInventoryChapter, WriteOverviewChapter, WriteTrafficChapter,      WritePerformanceChapter,
    WriteErrorsChapter,    WriteClientsChapter,  WriteApplicationsChapter, WriteOriginChapter,
    WriteBandwidthChapter, WriteSecurityChapter, WriteLoggingChapter,
};
// One index picks both the id and its writer, so a chapter added to only one list stops the build;
// the order of the two lists is not checked.
static_assert(std::size(kChapterWriters) == std::size(kChapterIds));

// Sample lines of a summary stay on the machine that read its logs; the
// report says so and counts the machines.
void FindSummaryMachines(ReportContext& ctx) {
  const SourceSet* set = ctx.input->sources;
  if (set == nullptr) return;
  std::vector<std::string_view> machines;
  for (const SourceFile& file : set->files) {
    // Only summaries that were read count, and each machine once: read summaries from A, A and B
    // give 2.
    if (file.readOk == 0 || file.isSummary == 0) continue;
    if (std::find(machines.begin(), machines.end(), file.machine) == machines.end()) {
      machines.push_back(file.machine);
    }
  }
  ctx.linesOnAgent = !machines.empty();
  ctx.summaryMachineCount = machines.size();
}

void RateAdvice(const ReportContext& ctx, ReportOutput& out) {
  out.json.clear();
  out.worstSeverity = -1;
  out.somethingWrong = false;
  for (const Advice& advice : ctx.advice) {
    const int32_t severity = static_cast<int32_t>(advice.severity);
    out.worstSeverity = std::max(out.worstSeverity, severity);
    // A finding of severity 0 never sets the flag: an unmarked 2 beside a marked 0 gives worst
    // severity 2 and false here.
    if (advice.countsAsSomethingWrong && severity >= 1) out.somethingWrong = true;
  }
}

void WriteSkippedList(ReportContext& ctx) {
  JsonWriter& w = ctx.writer;
  w.Key("skipped").BeginArray(false);
  for (const SkippedAnalysis& entry : ctx.skipped) {
    w.BeginObject(true).KeyString("analysis", entry.analysis).KeyString("reason", entry.reason).EndObject();
  }
  w.EndArray();
}

}  // namespace

void WriteReportDocument(ReportContext& ctx, ReportOutput& out) {
  FindSummaryMachines(ctx);
  PrepareReportContext(ctx);
  ComputeAdvice(ctx);
  // Must follow ComputeAdvice, which it reads from, and precede the header, which prints its
  // result.
  RateAdvice(ctx, out);

  JsonWriter& w = ctx.writer;
  w.BeginObject(false);
  WriteReportHeader(ctx, out);
  w.Key("chapters").BeginArray(false);
  for (size_t number = 0; number < std::size(kChapterIds); ++number) {
    // The ids are literals, so their text ends in a zero.
    WriteChapter(ctx, kChapterIds[number].data(), static_cast<int32_t>(number), kChapterWriters[number]);
  }
  w.EndArray();
  WriteAdvice(ctx);
  WriteSkippedList(ctx);
  WriteLinesOnAgent(ctx);
  WriteLineSchemas(ctx);
  w.EndObject();
  out.json = w.TakeText();
  out.json += '\n';
}

}  // namespace tarv
