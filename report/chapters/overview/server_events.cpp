/*
 * Writes what the servers reported beside the traffic: events, deploys, certificates and worker
 * figures. One time window, drawn from the first and last active minutes plus a margin, selects
 * the events and deploys and bounds the worker figures, while certificates are listed whatever the
 * window. The event and deploy writers also fill shared counts, so the totals can be written only
 * after both have run.
 */
#include <algorithm>

#include "core/time_window.h"
#include "platform/clock.h"
#include "report/advice/advice.h"
#include "report/analysis_records.h"
#include "report/chapters/overview/overview_parts.h"
#include "report/histograms.h"

namespace tarv {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Events shortly before the first or after the last request still explain
// them.
constexpr int64_t kWindowMarginSeconds = 3600;

TimeWindow EventWindow(const ReportContext& ctx) {
  TimeWindow window;
  const MinuteTimeline& t = ctx.timeline;
  // Without active minutes there is nothing to measure from, so the window keeps its default
  // bounds.
  if (t.empty) return window;
  window.since = TimelineMinute(t, t.firstActive) * 60 - kWindowMarginSeconds;
  // The 59 takes in the whole last minute: minute 100 gives 6000 + 59 + 3600 = 9659 seconds.
  window.until = TimelineMinute(t, t.lastActive) * 60 + 59 + kWindowMarginSeconds;
  return window;
}

// Filled while the rows are written, so the totals match the rows listed.
struct EventCounts {
  uint64_t failures = 0;
  uint64_t rapidFail = 0;
  uint64_t deploys = 0;
};

void WriteEvents(ReportContext& ctx, const TimeWindow& window, EventCounts& counts) {
  JsonWriter& w = ctx.writer;
  w.Key("events").BeginArray(false);
  for (const ReportServerEvent& event : ctx.input->serverEvents) {
    if (event.kind == "deploy" || !window.Holds(event.time)) continue;
    w.BeginObject(true).KeyString("at", FormatIsoTime(event.time)).KeyString("machine", event.machine);
    w.KeyString("kind", event.kind).KeyString("appPool", event.appPool).KeyString("detail", event.detail);
    w.EndObject();
    // Any kind but a recycle is a failure here, deploys having been skipped above; a rapidFail
    // raises both counters.
    if (event.kind != "recycle") ++counts.failures;
    if (event.kind == "rapidFail") ++counts.rapidFail;
  }
  w.EndArray();
}

void WriteDeploys(ReportContext& ctx, const TimeWindow& window, EventCounts& counts) {
  JsonWriter& w = ctx.writer;
  w.Key("deploys").BeginArray(false);
  for (const ReportServerEvent& event : ctx.input->serverEvents) {
    if (event.kind != "deploy" || !window.Holds(event.time)) continue;
    w.BeginObject(true).KeyString("at", FormatIsoTime(event.time)).KeyString("machine", event.machine);
    // A negative count is raised to 0 first, as the cast would turn it into a huge number.
    w.KeyString("site", event.site)
        .Key("count")
        .UInt64(static_cast<uint64_t>(std::max<int64_t>(event.count, 0)));
    w.KeyString("files", event.detail).EndObject();
    ++counts.deploys;
  }
  w.EndArray();
}

// Whole days left, rounded down: an expired certificate counts negative.
int64_t DaysLeft(int64_t expiry, int64_t now) {
  const int64_t left = expiry - now;
  // Integer division rounds toward zero, so the negative side is rounded up in size by hand: one
  // second past expiry gives -1, while 90000 seconds left give 1.
  return left >= 0 ? left / kSecondsPerDay : -((-left + kSecondsPerDay - 1) / kSecondsPerDay);
}

void WriteCertificates(ReportContext& ctx, int64_t now) {
  JsonWriter& w = ctx.writer;
  w.Key("certificates").BeginArray(false);
  for (const ReportCertificate& certificate : ctx.input->certificates) {
    w.BeginObject(true).KeyString("machine", certificate.machine);
    w.KeyString("binding", certificate.binding).KeyString("subject", certificate.subject);
    // A zero expiry stands for none known; writing it would show a date in 1970.
    if (certificate.notAfter != 0) {
      w.KeyString("expires", FormatIsoTime(certificate.notAfter));
      w.Key("daysLeft").Int64(DaysLeft(certificate.notAfter, now));
    }
    if (!certificate.error.empty()) w.KeyString("error", certificate.error);
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

void WriteOverviewServerEvents(ReportContext& ctx) {
  if (!ctx.input->withServerContext) {
    SkipOrCompareAnalysis(ctx, "serverEvents", "needsAgent", {});
    return;
  }
  if (!BeginAnalysis(ctx, "serverEvents", {}, "ok")) return;
  const TimeWindow window = EventWindow(ctx);
  // Days left count from the clock when the report is written, not from the end of the logs.
  const int64_t now = platform::NowUnix();
  EventCounts counts;
  WriteEvents(ctx, window, counts);
  WriteDeploys(ctx, window, counts);
  WriteCertificates(ctx, now);
  WriteWorkerAggregates(ctx, window.since, window.until);
  JsonWriter& w = ctx.writer;
  w.Key("failures").UInt64(counts.failures).Key("rapidFail").UInt64(counts.rapidFail);
  w.Key("deployCount").UInt64(counts.deploys).EndObject();
}

}  // namespace tarv
