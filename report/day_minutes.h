#pragma once

// Walks over a day's series that visit the minutes and seconds whose pages
// are held: a day of a few requests costs a few pages' work, not a whole
// day's lookups.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "analysis/analysis.h"

namespace tarv {

// Requests per minute and status class: a day's, or one node's of a day.
using StatusMinutes = decltype(DayStats::statusMinutes);
static_assert(std::is_same_v<decltype(NodeSeries::counts), StatusMinutes>);

// Calls f(minute, classes) for every minute of the pages held, in order;
// classes points at the minute's kStatusClasses counts.
template <typename F>
void ForEachStatusMinute(const StatusMinutes& series, F&& f) {
  constexpr size_t kMinutesPerPage = StatusMinutes::kPageElements / kStatusClasses;
  series.ForEachPage([&f](size_t p, const uint32_t* page) {
    for (size_t k = 0; k < kMinutesPerPage; ++k) f(p * kMinutesPerPage + k, page + k * kStatusClasses);
  });
}

inline uint64_t MinuteTotal(const uint32_t* classes) {
  uint64_t total = 0;
  for (int c = 0; c < kStatusClasses; ++c) total += classes[c];
  return total;
}

// Calls f(minute, histogram) for every minute whose latency histogram is
// held, in order.
template <typename F>
void ForEachLatencyMinute(const DayStats& day, F&& f) {
  static_assert(decltype(DayStats::latencyMinutes)::kPageElements == 1);
  day.latencyMinutes.ForEachPage([&f](size_t minute, const MinuteHistogram* h) { f(minute, *h); });
}

}  // namespace tarv
