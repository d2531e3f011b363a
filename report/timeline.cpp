#include "report/timeline.h"

#include <algorithm>
#include <cstdint>

#include "core/civil.h"
#include "report/day_minutes.h"
#include "report/histograms.h"

namespace tarv {
namespace {

int64_t DayNumberOf(uint32_t date) {
  return DaysFromDate(date);
}

uint64_t HistogramTotal(const MinuteHistogram& h) {
  uint64_t total = 0;
  for (uint32_t count : h) total += count;
  return total;
}

// Bad minutes: enough server errors, or slow over enough timed requests.
constexpr uint64_t kBadMinuteErrors = 5;
constexpr uint64_t kBadMinuteErrorFactor = 50;  // errors x 50 > requests: above 2 %
constexpr uint64_t kSlowMinuteTimed = 20;
constexpr uint64_t kSlowMinuteP95Ms = 2000;

}  // namespace

void BuildMinuteTimeline(ReportContext& ctx) {
  MinuteTimeline& t = ctx.timeline;
  if (ctx.days.empty()) return;
  // The first and last day of the sorted list, taken as the smallest and
  // largest day number so that no date can fall outside the layout.
  int64_t first = DayNumberOf(ctx.days.front()->date), last = first;
  for (const DayStats* day : ctx.days) {
    first = std::min(first, DayNumberOf(day->date));
    last = std::max(last, DayNumberOf(day->date));
  }
  t.sparse = last - first + 1 > kDenseTimelineDays;
  if (t.sparse) {
    for (const DayStats* day : ctx.days) t.dayNumbers.push_back(DayNumberOf(day->date));
  } else {
    for (int64_t d = first; d <= last; ++d) t.dayNumbers.push_back(d);
  }
  // Days sorted by date lay out in order, so the minutes are appended in
  // order of index.
  for (size_t k = 0; k < ctx.days.size(); ++k) {
    const DayStats& day = *ctx.days[k];
    const size_t position = t.sparse ? k : static_cast<size_t>(DayNumberOf(day.date) - first);
    const uint64_t base = uint64_t{position} * kMinutesPerDay;
    ForEachStatusMinute(day.statusMinutes, [&t, &day, base](size_t m, const uint32_t* classes) {
      const uint64_t total = MinuteTotal(classes);
      if (total == 0) return;
      t.active.push_back(ActiveMinute{base + m, static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)),
                                      classes[5], &day.latencyMinutes[m]});
    });
  }
  if (t.active.empty()) return;
  t.empty = false;
  t.firstActive = t.active.front().index;
  t.lastActive = t.active.back().index;
}

void FindIncidentsAndGaps(ReportContext& ctx) {
  const MinuteTimeline& t = ctx.timeline;
  if (t.empty) return;
  const bool withTimes = ctx.analysis->fieldCounts[kFieldTimeTaken] > 0;
  MinuteRun run;
  bool open = false;
  auto close = [&] {
    if (open) ctx.incidents.push_back(run);
    open = false;
  };
  uint64_t previous = 0;
  for (const ActiveMinute& minute : t.active) {
    // A minute without requests between two ends a run.
    if (minute.index != previous + 1) close();
    previous = minute.index;
    const uint64_t i = minute.index;
    const uint64_t total = minute.requests;
    ++ctx.activeMinutes;
    const uint64_t errors = minute.serverErrors;
    bool bad = errors >= kBadMinuteErrors && errors * kBadMinuteErrorFactor > total;
    uint64_t p95 = 0;
    if (withTimes && minute.latency != nullptr && HistogramTotal(*minute.latency) >= kSlowMinuteTimed) {
      p95 = SmallHistogramQuantile(*minute.latency, 0.95);
      if (p95 > kSlowMinuteP95Ms) bad = true;
    }
    if (!bad) {
      close();
      continue;
    }
    ++ctx.badMinutes;
    if (open) {
      run.last = i;
      run.requests += total;
      run.serverErrors += errors;
      if (p95 > run.maxP95Ms) run.maxP95Ms = p95;
    } else {
      run = MinuteRun{i, i, total, errors, p95};
      open = true;
    }
  }
  close();

  ctx.requestsPerMinute =
      static_cast<double>(ctx.validLines) / static_cast<double>(t.lastActive - t.firstActive + 1);
  if (ctx.requestsPerMinute < kGapRequestsPerMinute) return;
  // The silence between two minutes with requests.
  for (size_t k = 1; k < t.active.size(); ++k) {
    const uint64_t from = t.active[k - 1].index + 1, to = t.active[k].index - 1;
    if (to + 1 > from && to - from + 1 >= kGapMinutes) ctx.gaps.push_back(MinuteRun{from, to, 0, 0, 0});
  }
}

}  // namespace tarv
