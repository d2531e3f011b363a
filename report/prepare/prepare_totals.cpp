#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>

#include "core/civil.h"
#include "report/histograms.h"
#include "report/prepare/prepare_steps.h"

namespace tarv {
namespace {

// A summary that reaches outside the window keeps its lines and counts by
// status for its whole file, as its tables do; what its day series lost to
// the window is taken off, so the requests and their classes are the
// window's.
void CountStatusClasses(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  for (size_t code = 0; code < a.statusCounts.size(); ++code) {
    ctx.tableStatusClassTotals[std::min<size_t>(code / 100, 5)] += a.statusCounts[code];
  }
  for (int c = 0; c < kStatusClasses; ++c) {
    const uint64_t whole = ctx.tableStatusClassTotals[c];
    ctx.statusClassTotals[c] = whole - std::min(a.cutRequests[c], whole);
    ctx.dayTableStatusClassTotals[c] = whole - std::min(a.dayTableCut[c], whole);
    if (a.dayTableCut[c] != a.cutRequests[c]) ctx.wholeFileDayTables = true;
  }
}

uint64_t Sum(const uint64_t (&byClass)[kStatusClasses]) {
  uint64_t sum = 0;
  for (const uint64_t requests : byClass) sum += requests;
  return sum;
}

void CountHttpErrLines(ReportContext& ctx) {
  const HttpErrStats& errors = ctx.analysis->httpErr;
  uint64_t cut = 0;
  for (int c = 0; c < kHttpErrCategoryCount; ++c) {
    ctx.httpErrByCategory[c] = errors.byCategory[c] - std::min(errors.cutByCategory[c], errors.byCategory[c]);
    cut += errors.cutByCategory[c];
  }
  ctx.httpErrLines = errors.lines - std::min(cut, errors.lines);
  ctx.wholeFileHttpErrTables = cut != 0;
}

void CollectDeclaredFields(ReportContext& ctx) {
  if (ctx.scan == nullptr) return;
  std::unordered_set<std::string_view> listed;
  for (const FieldsSection& section : ctx.scan->sections) {
    const LineFormat& format = *section.format;
    for (int f = 0; f < kFieldCount; ++f) {
      int32_t column = format.fieldColumn[f];
      if (column < 0) continue;
      ctx.fieldDeclared[f] = true;
      if (ctx.fieldNames[f].empty() && static_cast<size_t>(column) < format.columnNames.size()) {
        ctx.fieldNames[f] = format.columnNames[column];
      }
    }
    for (size_t c = 0; c < format.columnNames.size(); ++c) {
      if (c < 128 && format.columnField[c] >= 0) continue;
      const std::string& name = format.columnNames[c];
      // The set holds views of the scan's own texts, which outlive this walk.
      if (listed.insert(name).second) ctx.otherColumns.push_back(name);
    }
  }
}

void SortDays(ReportContext& ctx) {
  ctx.days.reserve(ctx.analysis->days.size());
  for (const DayStats& day : ctx.analysis->days) ctx.days.push_back(&day);
  std::sort(ctx.days.begin(), ctx.days.end(),
            [](const DayStats* a, const DayStats* b) { return a->date < b->date; });
}

void ReadResponseTimes(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  if (a.timeTakenCount == 0) return;
  ctx.p50Ms = HistogramQuantile(a.responseTimes, 0.5);
  ctx.p95Ms = HistogramQuantile(a.responseTimes, 0.95);
  ctx.p99Ms = HistogramQuantile(a.responseTimes, 0.99);
  uint64_t t = ctx.options->apdexThresholdMs;
  ctx.apdexSatisfied = ApdexCount(a.responseTimes, t);
  ctx.apdexTolerating = ApdexCount(a.responseTimes, 4 * t) - ctx.apdexSatisfied;
  for (size_t i = 0; i < a.responseTimes.size(); ++i) {
    if (ResponseTimeBucketLow(i) >= kSlowRequestMs) ctx.slowRequests += a.responseTimes[i];
  }
}

// The log files behind the sources that gave usable access-log lines. A log
// file is one. A summary made of several logs names each of them in the
// labels of its field sections and stands for that many; a summary of one log
// (as the agent keeps) names none and stands for one.
uint64_t UsableLogFiles(const SourceSet* sources, const ScanStats* scan) {
  uint64_t n = 0;
  if (sources == nullptr) return n;
  std::map<uint32_t, std::set<std::string_view>> summaryLabels;
  if (scan != nullptr) {
    for (const FieldsSection& section : scan->sections) {
      if (!section.label.empty()) summaryLabels[section.fileIndex].insert(section.label);
    }
  }
  for (size_t i = 0; i < sources->files.size(); ++i) {
    const SourceFile& file = sources->files[i];
    if (!file.readOk || file.httpErr) continue;
    uint64_t named = 0;
    if (file.isSummary) {
      auto labels = summaryLabels.find(static_cast<uint32_t>(i));
      if (labels != summaryLabels.end()) named = labels->second.size();
    }
    n += std::max<uint64_t>(named, 1);
  }
  return n;
}

// IIS names daily and weekly logs alike (six digits). A weekly log shows in
// the days one file covers; a folder of daily logs, or a summary of them,
// covers as many days as it has files, so the days are shared out over the
// log files read.
void DetectNaming(ReportContext& ctx) {
  uint64_t files = std::max<uint64_t>(UsableLogFiles(ctx.input->sources, ctx.input->scan), 1);
  uint64_t fileDays = (ctx.days.size() + files - 1) / files;
  ctx.logNaming = WithFileSpan(DetectLogNaming(ctx.input->firstSourceName),
                               static_cast<uint32_t>(std::min<uint64_t>(fileDays, UINT32_MAX)));
}

}  // namespace

void PrepareTotals(ReportContext& ctx) {
  CountStatusClasses(ctx);
  const Analysis& a = *ctx.analysis;
  const uint64_t uncut = a.lines > a.badLines ? a.lines - a.badLines : 0;
  ctx.tableLines = uncut;
  ctx.validLines = uncut - std::min(Sum(a.cutRequests), uncut);
  ctx.dayTableLines = uncut - std::min(Sum(a.dayTableCut), uncut);
  ctx.wholeFileTables = Sum(a.cutRequests) != 0;
  CountHttpErrLines(ctx);
  CollectDeclaredFields(ctx);
  SortDays(ctx);
  ReadResponseTimes(ctx);
  DetectNaming(ctx);
}

}  // namespace tarv
