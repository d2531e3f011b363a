/*
 * Measures the period a summary's day series cover and trims them to a window or a first day. The
 * series are paged arrays whose absent pages hold nothing, so the helpers skip those.
 * CutSeriesToWindow turns the window into seconds of each day with DayPart, empties the rest
 * through CutDay, and books the requests lost in cutRequests. Whatever removes days also resets
 * the date indexes and clears the analysis caches. CutUnrecordedShortfall depends on cutRequests
 * being up to date, as it counts requests found neither there nor in the series as missing.
 */
#include "analysis/window_cut.h"

#include <algorithm>
#include <cstring>

#include "core/civil.h"

namespace tarv {
namespace {

constexpr int64_t kDaySeconds = kSecondsPerDay;

// The first and last index of a series that holds a value, in units of
// `width` elements (a minute of six status classes, say); false when none.
template <typename Series>
bool UsedSpan(const Series& series, size_t width, size_t& first, size_t& last) {
  bool any = false;
  for (size_t p = 0; p < Series::kPages; ++p) {
    const auto* page = series.Page(p);
    if (page == nullptr) continue;
    for (size_t i = 0; i < Series::PageLength(p); ++i) {
      if (page[i] == 0) continue;
      // With a width of 6, element 3725 belongs to unit 620, which is minute 10:20 of the day.
      const size_t unit = (p * Series::kPageElements + i) / width;
      if (!any) first = unit;
      last = unit;
      any = true;
    }
  }
  return any;
}

// Empties the elements whose unit (index / width) lies outside [keepFirst,
// keepLast]; pages never written stay unwritten.
template <typename Series>
void ClearOutside(Series& series, size_t width, int64_t keepFirst, int64_t keepLast) {
  for (size_t p = 0; p < Series::kPages; ++p) {
    if (series.Page(p) == nullptr) continue;
    auto* page = series.MutablePage(p);
    for (size_t i = 0; i < Series::PageLength(p); ++i) {
      const int64_t unit = static_cast<int64_t>((p * Series::kPageElements + i) / width);
      if (unit < keepFirst || unit > keepLast) page[i] = {};
    }
  }
}

// Starts before the window become starts at its first second; the requests
// still in progress after its last second end just after it, so the running
// sum inside is the one before the cut and it returns to 0 after.
void CutConcurrency(decltype(DayStats::concurrencyDeltas)& deltas, int64_t lo, int64_t hi) {
  int32_t before = 0;
  int32_t inside = 0;
  // Runs one step past the last second of the day, because a request still open at midnight has
  // its end at index kDaySeconds.
  for (int64_t s = 0; s <= kDaySeconds; ++s) {
    if (deltas.Page(static_cast<size_t>(s) / deltas.kPageElements) == nullptr) continue;
    const int32_t d = std::as_const(deltas)[static_cast<size_t>(s)];
    if (s < lo) before += d;
    if (s >= lo && s <= hi) inside += d;
  }
  // Clearing comes before the two corrections, since hi + 1 lies outside the kept range and would
  // be wiped again. With lo 100 and hi 200, a request from 50 to 150 and one from 180 to 250 give
  // before 1 and inside 0: 100 gets +1, 201 gets -1, and the running sum goes 1, 0, 1, 0.
  ClearOutside(deltas, 1, lo, hi);
  if (before != 0) deltas[static_cast<size_t>(lo)] += before;
  const int32_t open = before + inside;
  if (open != 0 && hi < kDaySeconds) deltas[static_cast<size_t>(hi + 1)] -= open;
}

// The seconds of the day that lie inside the window, as [lo, hi].
bool DayPart(uint32_t date, int64_t since, int64_t until, int64_t& lo, int64_t& hi) {
  const int64_t start = DaysFromDate(date) * kDaySeconds;
  lo = std::max<int64_t>(since, start) - start;
  hi = std::min<int64_t>(until, start + kDaySeconds - 1) - start;
  // lo and hi are written even when the day misses the window, so they mean something only on
  // true. A window that opens an hour into the day and closes after it gives 3600 and 86399.
  return since <= start + kDaySeconds - 1 && until >= start && lo <= hi;
}

void CutDay(DayStats& day, int64_t lo, int64_t hi) {
  if (lo == 0 && hi == kDaySeconds - 1) return;
  // Rounds outward to whole minutes: with lo at 90, minute 1 is kept in full, including its
  // seconds 60 to 89. The hour registers below follow the same rule.
  const int64_t firstMinute = lo / 60, lastMinute = hi / 60;
  ClearOutside(day.statusMinutes, kStatusClasses, firstMinute, lastMinute);
  ClearOutside(day.bytesOutMinutes, 1, firstMinute, lastMinute);
  ClearOutside(day.bytesInMinutes, 1, firstMinute, lastMinute);
  ClearOutside(day.latencyMinutes, 1, firstMinute, lastMinute);
  ClearOutside(day.requestsPerSecond, 1, lo, hi);
  // These are differences rather than counts, so emptying the outside alone would break the
  // running sum.
  CutConcurrency(day.concurrencyDeltas, lo, hi);
  ClearOutside(day.hourRegisters, kHourRegisters, lo / 3600, hi / 3600);
  for (auto entry : day.nodeMinutes) ClearOutside(entry.payload.counts, kStatusClasses, firstMinute, lastMinute);
}

// Adds the requests of every day's series to totals, by status class.
void AddSeriesRequests(const Analysis& a, uint64_t (&totals)[kStatusClasses]) {
  for (const DayStats& day : a.days) {
    using Series = decltype(day.statusMinutes);
    for (size_t p = 0; p < Series::kPages; ++p) {
      const uint32_t* page = day.statusMinutes.Page(p);
      if (page == nullptr) continue;
      for (size_t i = 0; i < Series::PageLength(p); ++i) {
        // Classes lie side by side within a minute, so the remainder is the class. The sums are
        // added to totals, which the caller must have zeroed.
        totals[(p * Series::kPageElements + i) % kStatusClasses] += page[i];
      }
    }
  }
}

uint32_t EndpointDayDate(std::string_view key) {
  uint32_t date = 0;
  // The date is the last four bytes of a 12-byte key in the machine's byte order, copied because
  // it may be unaligned. Other key lengths give 0.
  if (key.size() == 12) std::memcpy(&date, key.data() + 8, 4);
  return date;
}

}  // namespace

bool SeriesPeriod(const Analysis& a, int64_t& first, int64_t& last) {
  bool any = false;
  auto note = [&](uint32_t date, size_t firstMinute, size_t lastMinute) {
    const int64_t start = DaysFromDate(date) * kDaySeconds;
    const int64_t from = start + static_cast<int64_t>(firstMinute) * 60;
    // The end is the last second of the last used minute: minutes 2 to 5 give start + 120 to start
    // + 359.
    const int64_t to = start + static_cast<int64_t>(lastMinute) * 60 + 59;
    first = any ? std::min(first, from) : from;
    last = any ? std::max(last, to) : to;
    any = true;
  };
  size_t from = 0, to = 0;
  for (const DayStats& day : a.days) {
    if (UsedSpan(day.statusMinutes, kStatusClasses, from, to)) note(day.date, from, to);
  }
  for (const HttpErrDay& day : a.httpErr.days) {
    const auto used = [](uint32_t c) { return c != 0; };
    auto firstUsed = std::find_if(day.counts.begin(), day.counts.end(), used);
    if (firstUsed == day.counts.end()) continue;
    auto lastUsed = std::find_if(day.counts.rbegin(), day.counts.rend(), used);
    // Turns the reverse iterator into a forward index: among 10 counts with the last used at 7,
    // rend - lastUsed is 8, less 1 is 7.
    note(day.date, static_cast<size_t>(firstUsed - day.counts.begin()) / kHttpErrCategoryCount,
         static_cast<size_t>(day.counts.rend() - lastUsed - 1) / kHttpErrCategoryCount);
  }
  return any;
}

bool SeriesAfterMadeAt(const Analysis& a, int64_t madeAt) {
  // Dates are calendar dates, so their days' seconds cannot wrap.
  const auto after = [madeAt](uint32_t date) { return (DaysFromDate(date) - 1) * kDaySeconds > madeAt; };
  return std::any_of(a.days.begin(), a.days.end(), [&](const DayStats& day) { return after(day.date); }) ||
         std::any_of(a.httpErr.days.begin(), a.httpErr.days.end(),
                     [&](const HttpErrDay& day) { return after(day.date); });
}

void CutSeriesToWindow(Analysis& a, int64_t since, int64_t until) {
  uint64_t before[kStatusClasses] = {};
  AddSeriesRequests(a, before);
  int64_t lo = 0, hi = 0;
  std::erase_if(a.days, [&](DayStats& day) {
    if (!DayPart(day.date, since, until, lo, hi)) return true;
    CutDay(day, lo, hi);
    return false;
  });
  // Erasing shifts the days that follow, so positions noted earlier no longer fit.
  a.dayPositions = DateIndex();
  uint64_t after[kStatusClasses] = {};
  AddSeriesRequests(a, after);
  // The cut only empties or drops, so after cannot exceed before. A second cut adds just what it
  // removes itself.
  for (int c = 0; c < kStatusClasses; ++c) a.cutRequests[c] += before[c] - after[c];

  FlatTable<EndpointDayStats> kept;
  for (const auto& entry : a.endpointDays) {
    // An endpoint day carries no time of day here, so it is kept whole if any second of its day is
    // inside.
    if (DayPart(EndpointDayDate(entry.key), since, until, lo, hi)) kept.FindOrAdd(entry.hash, entry.key) = entry.payload;
  }
  a.endpointDays = std::move(kept);

  HttpErrStats& errors = a.httpErr;
  std::erase_if(errors.days, [&](HttpErrDay& day) {
    const bool inside = DayPart(day.date, since, until, lo, hi);
    // Runs for days wholly outside too, so their lines reach cutByCategory before the day is
    // erased.
    for (size_t i = 0; i < day.counts.size(); ++i) {
      const int64_t minute = static_cast<int64_t>(i / kHttpErrCategoryCount);
      if (inside && minute >= lo / 60 && minute <= hi / 60) continue;
      errors.cutByCategory[i % kHttpErrCategoryCount] += day.counts[i];
      day.counts[i] = 0;
    }
    return !inside;
  });
  a.httpErr.dayPositions = DateIndex();
  ClearAnalysisCaches(a);
}

// cutRequests is not raised here, so a later CutUnrecordedShortfall would take the dropped
// requests for a shortfall.
uint64_t DropSeriesBefore(Analysis& a, int64_t firstDay) {
  uint64_t before[kStatusClasses] = {};
  AddSeriesRequests(a, before);
  const auto older = [firstDay](uint32_t date) { return DaysFromDate(date) < firstDay; };
  std::erase_if(a.days, [&](const DayStats& day) { return older(day.date); });
  a.dayPositions = DateIndex();
  std::erase_if(a.httpErr.days, [&](const HttpErrDay& day) { return older(day.date); });
  a.httpErr.dayPositions = DateIndex();
  ClearAnalysisCaches(a);
  uint64_t after[kStatusClasses] = {};
  AddSeriesRequests(a, after);
  uint64_t dropped = 0;
  for (int c = 0; c < kStatusClasses; ++c) dropped += before[c] - after[c];
  return dropped;
}

uint64_t CutUnrecordedShortfall(Analysis& a) {
  uint64_t series[kStatusClasses] = {};
  AddSeriesRequests(a, series);
  uint64_t counted[kStatusClasses] = {};
  for (size_t code = 0; code < a.statusCounts.size(); ++code) {
    // Codes beyond the last class are counted in it, which keeps the index in bounds.
    counted[std::min<size_t>(code / 100, kStatusClasses - 1)] += a.statusCounts[code];
  }
  uint64_t shortfall = 0;
  for (int c = 0; c < kStatusClasses; ++c) {
    const uint64_t recorded = series[c] + a.cutRequests[c];
    // Also keeps the unsigned subtraction from wrapping. With 100 counted, 90 in the series and 4
    // cut, 6 are added; a repeated call then finds 100 recorded and adds none.
    if (counted[c] <= recorded) continue;
    a.cutRequests[c] += counted[c] - recorded;
    shortfall += counted[c] - recorded;
  }
  return shortfall;
}

}  // namespace tarv
