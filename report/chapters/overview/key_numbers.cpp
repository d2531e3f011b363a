/*
 * Writes the headline totals of the report and the short answers to whether something is wrong,
 * where, since when and who notices. Both analyses mostly read figures the context already holds
 * and write them straight to its writer, so the order of calls is the order of the output. Some
 * figures belong to the chosen window and others to whole files; the latter are named in the
 * output so that a reader does not mix them up.
 */
#include <algorithm>
#include <cstring>

#include "report/advice/advice.h"
#include "report/advice/advice_candidates.h"
#include "report/analysis_records.h"
#include "report/chapters/overview/overview_parts.h"
#include "report/document_severity.h"
#include "report/histograms.h"
#include "report/period/period_steps.h"

namespace tarv {
namespace {

// The stretch "since" speaks of: the one still going on at the end of the
// logs, else the longest (the first of equal length, but the last stretch
// when it is as long).
const MinuteRun* SinceStretch(const ReportContext& ctx) {
  const std::vector<MinuteRun>& runs = ctx.incidents;
  if (runs.empty()) return nullptr;
  // Relies on the stretches being in time order, so that only the back one can reach the last
  // active minute.
  if (runs.back().last == ctx.timeline.lastActive) return &runs.back();
  const MinuteRun* chosen = &runs.front();
  for (const MinuteRun& run : runs) {
    // Strictly longer, so the first of equals stays: lengths 5, 3, 5 leave the first chosen here,
    // and the check after the loop then moves the choice to the last. The lengths omit the closing
    // minute on both sides, which does not change the comparison.
    if (run.last - run.first > chosen->last - chosen->first) chosen = &run;
  }
  const MinuteRun& last = runs.back();
  if (last.last - last.first == chosen->last - chosen->first) chosen = &last;
  return chosen;
}

// Read from the tables: of the whole files where a window cut a summary.
void WriteWhere(ReportContext& ctx) {
  JsonWriter& w = ctx.writer;
  // The table totals are the base here, not the window's, because the server and URL counts below
  // come from tables too; mixing the two could push a share above 1.
  const uint64_t errors = ctx.tableStatusClassTotals[5];
  w.Key("where").BeginObject(true);
  // Without server errors the object is still written, but empty.
  if (errors > 0) {
    WriteWholeFileMembers(ctx, ReadFrom::kTables, {"server", "serverShareOf5xx", "url", "urlShareOf5xx"});
    // A server is named only when there are at least two to compare; on a tie the earlier one
    // stays.
    if (ctx.nodes.size() >= 2) {
      const NodeGroup* worst = &ctx.nodes.front();
      for (const NodeGroup& node : ctx.nodes) {
        if (node.stats.classes[5] > worst->stats.classes[5]) worst = &node;
      }
      w.Key("server").String(worst->name);
      w.KeyDouble("serverShareOf5xx", Ratio(worst->stats.classes[5], errors), 4);
    }
    const EndpointItems top = TopServerErrorUrl(ctx.analysis->endpoints);
    if (!top.empty()) {
      w.Key("url").String(top.front().name);
      w.KeyDouble("urlShareOf5xx", Ratio(top.front().payload->classes[5], errors), 4);
    }
  }
  w.EndObject();
}

void WriteSince(ReportContext& ctx) {
  JsonWriter& w = ctx.writer;
  const MinuteRun* run = SinceStretch(ctx);
  // With no stretch "since" is null, and the duration and ongoing members are left out.
  if (run == nullptr) {
    w.Key("since").Null();
    return;
  }
  WriteMinuteTime(ctx, "since", TimelineMinute(ctx.timeline, run->first));
  // Both end minutes count: a stretch from minute 10 to 14 lasts 5.
  w.Key("durationMinutes").UInt64(run->last - run->first + 1);
  w.KeyBool("ongoing", run->last == ctx.timeline.lastActive);
}

}  // namespace

bool HasClientAddress(const ReportContext& ctx) {
  return FieldHasValues(ctx, kFieldClientIp) || FieldHasValues(ctx, kFieldForwardedFor);
}

void WriteOverviewKeyNumbers(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "keyNumbers", {}, "ok")) return;
  const Analysis& a = *ctx.analysis;
  const auto& classes = ctx.statusClassTotals;
  JsonWriter& w = ctx.writer;
  w.Key("requests").UInt64(ctx.validLines).Key("status").BeginObject(true);
  w.Key("1xx").UInt64(classes[1]).Key("2xx").UInt64(classes[2]).Key("3xx").UInt64(classes[3]);
  w.Key("4xx").UInt64(classes[4]).Key("5xx").UInt64(classes[5]);
  if (classes[0] != 0) w.Key("other").UInt64(classes[0]);
  w.EndObject();
  w.KeyDouble("errorShare4xx", Ratio(classes[4], ctx.validLines), 6);
  w.KeyDouble("errorShare5xx", Ratio(classes[5], ctx.validLines), 6);
  // The check also keeps the average below from dividing by zero.
  if (a.timeTakenCount > 0) {
    w.Key("responseMs").BeginObject(true).Key("p50").UInt64(ctx.p50Ms).Key("p95").UInt64(ctx.p95Ms);
    w.Key("p99").UInt64(ctx.p99Ms).Key("avg").UInt64(RoundedDiv(a.timeTakenSum, a.timeTakenCount));
    w.EndObject();
  }
  // The sketches and sums cover the files read: where a window cut a
  // summary, its whole file, whose lines bound the estimates.
  const bool whole = CoversWholeFiles(ctx, ReadFrom::kTables);
  const uint64_t lines = whole ? ctx.tableLines : ctx.validLines;
  const bool clients = HasClientAddress(ctx);
  const bool sessions = clients && FieldHasValues(ctx, kFieldUserAgent);
  // A sketch only estimates and may overshoot, so the result is capped by the lines it was fed
  // from: 1020 estimated over 1000 lines is written as 1000.
  if (clients) w.Key("uniqueClientsEstimate").UInt64(std::min(RoundToCount(HllEstimate(a.clientSketch)), lines));
  if (sessions) w.Key("sessionsEstimate").UInt64(std::min(RoundToCount(HllEstimate(a.sessionSketch)), lines));
  const bool bytesOut = FieldHasValues(ctx, kFieldBytesSent);
  const bool bytesIn = FieldHasValues(ctx, kFieldBytesReceived);
  if (bytesOut) w.Key("bytesOut").UInt64(a.bytesOutSum);
  if (bytesIn) w.Key("bytesIn").UInt64(a.bytesInSum);
  // The conditions repeat those above, so the list names only members that were really written; a
  // new whole-file member must be added in both places.
  if (whole) {
    w.Key("wholeFileMembers").BeginArray(true);
    if (a.timeTakenCount > 0) w.String("responseMs");
    if (clients) w.String("uniqueClientsEstimate");
    if (sessions) w.String("sessionsEstimate");
    if (bytesOut) w.String("bytesOut");
    if (bytesIn) w.String("bytesIn");
    w.EndArray();
  }
  w.EndObject();
}

void WriteOverviewFiveQuestions(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "fiveQuestions", {}, "partial")) return;
  // The answers are the window's: made of the findings that are, not of
  // those read from whole files, which the advice list marks.
  int64_t worst = -1;
  uint64_t security = 0;
  for (const Advice& advice : ctx.advice) {
    if (advice.wholeFile) continue;
    const int64_t severity = static_cast<int32_t>(advice.severity);
    // The worst severity stays at -1 when no finding counts. A severity of 0 replaces it but still
    // leaves somethingWrong false, which needs more than 0.
    if (advice.countsAsSomethingWrong && severity > worst) worst = severity;
    // Counted from severity 1 up, whether or not the finding counts as something wrong.
    if (std::strcmp(advice.chapter, "security") == 0 && severity >= 1) ++security;
  }
  JsonWriter& w = ctx.writer;
  w.KeyBool("somethingWrong", worst > 0).KeyCString("severity", SeverityWord(worst));
  w.Key("securityFindings").UInt64(security);
  WriteWhere(ctx);
  WriteSince(ctx);
  SkipOrChangeAnalysis(ctx, "whatChanged", "needsTwoPeriods");
  // These are the window's failures, unlike the errors WriteWhere takes its shares of.
  w.Key("whoNotices").BeginObject(true).Key("failedRequests").UInt64(ctx.statusClassTotals[5]);
  if (HasClientAddress(ctx)) {
    w.Key("clientsWithServerErrors").UInt64(ctx.clientsWithServerErrors);
    WriteWholeFileMembers(ctx, ReadFrom::kDayTables, {"clientsWithServerErrors"});
  }
  w.EndObject().EndObject();
}

}  // namespace tarv
