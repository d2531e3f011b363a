#include "report/timeline.h"

#include <algorithm>
#include <cstdint>

#include "core/civil.h"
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
  const size_t minutes = t.dayNumbers.size() * kMinutesPerDay;
  t.requests.assign(minutes, 0);
  t.clientErrors.assign(minutes, 0);
  t.serverErrors.assign(minutes, 0);
  t.latency.assign(minutes, nullptr);
  for (size_t k = 0; k < ctx.days.size(); ++k) {
    const DayStats& day = *ctx.days[k];
    const size_t position = t.sparse ? k : static_cast<size_t>(DayNumberOf(day.date) - first);
    const size_t base = position * kMinutesPerDay;
    for (size_t m = 0; m < kMinutesPerDay; ++m) {
      const uint32_t* classes = &day.statusMinutes[m * kStatusClasses];
      uint64_t total = 0;
      for (int c = 0; c < kStatusClasses; ++c) total += classes[c];
      t.requests[base + m] = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
      t.clientErrors[base + m] = classes[4];
      t.serverErrors[base + m] = classes[5];
      t.latency[base + m] = &day.latencyMinutes[m];
    }
  }
  for (size_t i = 0; i < minutes; ++i) {
    if (t.requests[i] == 0) continue;
    if (t.empty) t.firstActive = i;
    t.empty = false;
    t.lastActive = i;
  }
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
  for (uint64_t i = t.firstActive; i <= t.lastActive; ++i) {
    const uint64_t total = t.requests[i];
    if (total == 0) {
      close();
      continue;
    }
    ++ctx.activeMinutes;
    const uint64_t errors = t.serverErrors[i];
    bool bad = errors >= kBadMinuteErrors && errors * kBadMinuteErrorFactor > total;
    uint64_t p95 = 0;
    if (withTimes && t.latency[i] != nullptr && HistogramTotal(*t.latency[i]) >= kSlowMinuteTimed) {
      p95 = SmallHistogramQuantile(*t.latency[i], 0.95);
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
  for (uint64_t i = t.firstActive; i <= t.lastActive;) {
    if (t.requests[i] != 0) {
      ++i;
      continue;
    }
    uint64_t end = i;
    while (end + 1 <= t.lastActive && t.requests[end + 1] == 0) ++end;
    if (end - i + 1 >= kGapMinutes) ctx.gaps.push_back(MinuteRun{i, end, 0, 0, 0});
    i = end + 1;
  }
}

}  // namespace tarv
