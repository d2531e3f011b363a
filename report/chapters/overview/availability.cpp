#include <algorithm>
#include <vector>

#include "analysis/samples.h"
#include "report/advice/advice.h"
#include "report/analysis_records.h"
#include "report/chapters/overview/overview_parts.h"
#include "report/histograms.h"
#include "report/period/period_steps.h"
#include "report/sample_lines.h"

namespace tarv {
namespace {

// The rule a bad minute is judged by, as the report states it.
constexpr int64_t kRuleMin5xx = 5;
constexpr double kRuleMax5xxShare = 0.02;
constexpr int64_t kRuleMaxP95Ms = 2000;
constexpr int64_t kRuleMinTimedRequests = 20;

// Requests kept open for long make minutes look slow that the users did not
// feel; from this share of the time taken on, the report says so.
constexpr double kLongOpenNoteShare = 0.2;

constexpr size_t kWorstStretches = 10;
// Sample lines of a stretch are looked up for its first day at most.
constexpr uint64_t kStretchSampleMinutes = 1440;

uint64_t Length(const MinuteRun& run) { return run.last - run.first + 1; }

void WriteStretch(ReportContext& ctx, const MinuteRun& run) {
  JsonWriter& w = ctx.writer;
  const int64_t start = TimelineMinute(ctx.timeline, run.first);
  w.BeginObject(true);
  WriteMinuteTime(ctx, "from", start);
  WriteMinuteTime(ctx, "to", TimelineMinute(ctx.timeline, run.last));
  w.Key("minutes").UInt64(Length(run)).Key("requests").UInt64(run.requests);
  w.Key("errors5xx").UInt64(run.serverErrors);
  if (run.maxP95Ms != 0) {
    w.Key("worstP95Ms").UInt64(run.maxP95Ms);
    if (run.maxP95Ms >= kMinuteHistogramCap) w.KeyBool("worstP95MsCapped", true);
  }
  std::vector<uint64_t> minutes;
  const uint64_t count = std::min(Length(run), kStretchSampleMinutes);
  minutes.reserve(count);
  // Where the timeline holds only the days with lines, neighbouring minutes
  // may lie days apart: each minute is mapped on its own.
  for (uint64_t i = 0; i < count; ++i) {
    minutes.push_back(static_cast<uint64_t>(TimelineMinute(ctx.timeline, run.first + i)));
  }
  WriteSampleLines(ctx, kSampleMinute, minutes);
  w.EndObject();
}

}  // namespace

void WriteOverviewAvailability(ReportContext& ctx) {
  if (ctx.timeline.empty) {
    SkipOrCompareAnalysis(ctx, "availability", "noValidLines", {});
    return;
  }
  if (!BeginAnalysis(ctx, "availability", {}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.Key("rule").BeginObject(true).Key("min5xx").Int64(kRuleMin5xx);
  w.KeyDouble("max5xxShare", kRuleMax5xxShare, 4).Key("maxP95Ms").Int64(kRuleMaxP95Ms);
  w.Key("minTimedRequests").Int64(kRuleMinTimedRequests).EndObject();
  const double availability = ctx.activeMinutes == 0 ? 1.0 : 1.0 - Ratio(ctx.badMinutes, ctx.activeMinutes);
  w.Key("activeMinutes").UInt64(ctx.activeMinutes).Key("badMinutes").UInt64(ctx.badMinutes);
  w.KeyDouble("availability", availability, 6).KeyBool("approximate", true);
  w.Key("stretches").UInt64(ctx.incidents.size());
  if (ctx.timeHogShare >= kLongOpenNoteShare) {
    w.Key("notes").BeginArray(true).String("longOpenRequestsLowerAvailability").EndArray();
    w.KeyDouble("longOpenShare", ctx.timeHogShare, 4).Key("longOpenUrls").UInt64(ctx.timeHogCount);
  }
  std::vector<const MinuteRun*> worst;
  worst.reserve(ctx.incidents.size());
  for (const MinuteRun& run : ctx.incidents) worst.push_back(&run);
  std::stable_sort(worst.begin(), worst.end(),
                   [](const MinuteRun* a, const MinuteRun* b) { return Length(*a) > Length(*b); });
  if (worst.size() > kWorstStretches) worst.resize(kWorstStretches);
  w.Key("worstStretches").BeginArray(false);
  for (const MinuteRun* run : worst) WriteStretch(ctx, *run);
  w.EndArray().EndObject();
}

void WriteOverviewApdex(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "apdex", {kFieldTimeTaken}, "ok")) return;
  const uint64_t timed = ctx.analysis->timeTakenCount;
  const double satisfied = ctx.apdexSatisfied, tolerating = ctx.apdexTolerating;
  const double score = timed == 0 ? 0 : (satisfied + tolerating / 2) / static_cast<double>(timed);
  const uint64_t satisfiedCount = RoundToCount(satisfied);
  const uint64_t toleratingCount = RoundToCount(tolerating);
  const uint64_t rated = satisfiedCount + toleratingCount;
  JsonWriter& w = ctx.writer;
  w.Key("thresholdMs").UInt64(ctx.options->apdexThresholdMs).KeyDouble("score", score, 3);
  w.Key("satisfied").UInt64(satisfiedCount).Key("tolerating").UInt64(toleratingCount);
  w.Key("frustrated").UInt64(rated >= timed ? 0 : timed - rated).KeyBool("approximate", true);
  w.EndObject();
}

}  // namespace tarv
