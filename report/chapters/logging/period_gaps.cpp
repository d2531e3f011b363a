#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/saturating.h"
#include "report/advice/advice.h"
#include "report/analysis_records.h"
#include "report/chapters/logging/logging_parts.h"
#include "report/histograms.h"
#include "report/timeline.h"

namespace tarv {
namespace {

constexpr size_t kGapItems = 20;

uint64_t Length(const MinuteRun& run) { return run.last - run.first + 1; }

// Whole hour blocks of the timeline between the first and the last request
// that had none: all of them but those of a minute with requests.
uint64_t HoursWithoutTraffic(const MinuteTimeline& t) {
  uint64_t heard = 0, lastHour = 0;
  for (const ActiveMinute& minute : t.active) {
    const uint64_t hour = minute.index / 60;
    if (heard != 0 && hour == lastHour) continue;
    ++heard;
    lastHour = hour;
  }
  return t.lastActive / 60 - t.firstActive / 60 + 1 - heard;
}

// A double count truncated to an unsigned integer, saturating.
uint64_t Truncated(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

}  // namespace

void WriteLoggingPeriodAndGaps(ReportContext& ctx) {
  const MinuteTimeline& t = ctx.timeline;
  if (t.empty) {
    SkipOrCompareAnalysis(ctx, "periodAndGaps", "noValidLines", {});
    return;
  }
  if (!BeginAnalysis(ctx, "periodAndGaps", {}, "ok")) return;
  JsonWriter& w = ctx.writer;
  WriteMinuteTime(ctx, "from", TimelineMinute(t, t.firstActive));
  w.KeyString("to", FormatIsoTime(TimelineMinute(t, t.lastActive) * 60 + 59));
  w.Key("hoursWithoutTraffic").UInt64(HoursWithoutTraffic(t));
  w.KeyDouble("avgPerMinute", ctx.requestsPerMinute, 2);
  w.KeyBool("gapsChecked", ctx.requestsPerMinute >= kGapRequestsPerMinute);
  w.Key("rule").BeginObject(true).Key("minGapMinutes").UInt64(kGapMinutes);
  w.Key("minAvgPerMinute").UInt64(static_cast<uint64_t>(kGapRequestsPerMinute)).EndObject();

  std::vector<const MinuteRun*> longest;
  longest.reserve(ctx.gaps.size());
  for (const MinuteRun& gap : ctx.gaps) longest.push_back(&gap);
  std::stable_sort(longest.begin(), longest.end(),
                   [](const MinuteRun* a, const MinuteRun* b) { return Length(*a) > Length(*b); });
  if (longest.size() > kGapItems) longest.resize(kGapItems);
  w.Key("gaps").UInt64(ctx.gaps.size()).Key("items").BeginArray(false);
  for (const MinuteRun* gap : longest) {
    w.BeginObject(true);
    WriteMinuteTime(ctx, "from", TimelineMinute(t, gap->first));
    WriteMinuteTime(ctx, "to", TimelineMinute(t, gap->last));
    w.Key("minutes").UInt64(Length(*gap)).EndObject();
  }
  w.EndArray();
  if (t.sparse) w.Key("notes").BeginArray(true).String("timelineCompressed").EndArray();
  w.EndObject();
}

void WriteLoggingVolume(ReportContext& ctx) {
  const MinuteTimeline& t = ctx.timeline;
  if (t.empty) {
    SkipOrCompareAnalysis(ctx, "volume", "noValidLines", {});
    return;
  }
  if (!BeginAnalysis(ctx, "volume", {}, "ok")) return;
  const double coveredDays = static_cast<double>(t.lastActive - t.firstActive + 1) / kMinutesPerDay;
  uint64_t bytes = 0;
  if (ctx.scan != nullptr) bytes = ctx.scan->unpackedBytes != 0 ? ctx.scan->unpackedBytes : ctx.scan->bytes;
  // The days covered are the window's, and so are the lines it counts; the
  // bytes are those of the files read, which a window that left lines out
  // or cut a summary reaches beyond: their size per day is then neither
  // span's and left out, and the average size is of all the files' lines.
  const Analysis& a = *ctx.analysis;
  uint64_t cut = 0;
  for (const uint64_t requests : a.cutRequests) cut += requests;
  const uint64_t lines = a.lines - std::min(cut, a.lines);
  JsonWriter& w = ctx.writer;
  w.KeyDouble("coveredDays", coveredDays, 3).KeyBool("extrapolated", coveredDays < 1.0);
  if (cut == 0 && a.outsideWindow == 0) {
    w.Key("bytesPerDay").UInt64(Truncated(static_cast<double>(bytes) / coveredDays));
  }
  w.Key("linesPerDay").UInt64(Truncated(static_cast<double>(lines) / coveredDays));
  uint64_t linesRead = a.lines;
  AddCapped(linesRead, a.outsideWindow);
  w.Key("avgLineBytes").UInt64(linesRead == 0 ? 0 : bytes / linesRead);
  WriteWholeFileMembers(ctx, ReadFrom::kTables, {"avgLineBytes"});
  SkipOrChangeAnalysis(ctx, "retention", "needsFolder");
  w.EndObject();
}

}  // namespace tarv
