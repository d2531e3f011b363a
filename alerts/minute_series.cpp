#include "alerts/minute_series.h"

#include <algorithm>
#include <set>

#include "analysis/summary_file.h"
#include "core/civil.h"
#include "core/files.h"

namespace tarv::net {
namespace {

constexpr int64_t kDayMinutes = tarv::kMinutesPerDay;
// Summaries last written longer ago than this are not judged.
constexpr int64_t kSeriesSeconds = 691200;
constexpr int kStoreDepth = 2;
constexpr size_t kClasses = kStatusClasses;

MinuteCounts& Series(MinuteSeriesDay& day, SeriesKind kind) {
  switch (kind) {
    case SeriesKind::Requests:
      return day.requests;
    case SeriesKind::Errors5xx:
      return day.errors5xx;
    case SeriesKind::Refused503:
      return day.refused503;
    case SeriesKind::Abandoned:
      return day.abandoned;
  }
  return day.requests;
}

const MinuteCounts& Series(const MinuteSeriesDay& day, SeriesKind kind) {
  return Series(const_cast<MinuteSeriesDay&>(day), kind);
}

void AddInto(MinuteCounts& to, const MinuteCounts& from) {
  for (size_t m = 0; m < to.size(); ++m) to[m] += from[m];
}

}  // namespace

int64_t DayStartMinute(uint32_t date) { return DaysFromDate(date) * kDayMinutes; }

bool LoadMinuteSeries(const StoredSummary& summary, SummarySeries& out) {
  std::string bytes;
  if (!ReadWholeFile(summary.path, bytes)) return false;
  Analysis analysis;
  ScanStats counters;
  SummaryHeader header;
  std::string error;
  if (!ReadSummary(bytes, analysis, counters, header, error)) return false;
  bytes = std::string();
  out = SummarySeries();
  out.modified = summary.modified;
  out.bytes = summary.bytes;
  out.machine = header.machine;
  out.site = header.site;
  out.attackRequests = analysis.attackRequests;
  out.cardRequests = analysis.cardRequests;
  for (DayStats& stats : analysis.days) {
    MinuteSeriesDay& day = out.days.emplace_back();
    day.day = stats.date;
    for (size_t m = 0; m < tarv::kMinutesPerDay; ++m) {
      uint32_t all = 0;
      for (size_t c = 0; c < kClasses; ++c) all += stats.statusMinutes[m * kClasses + c];
      day.requests[m] = all;
      day.errors5xx[m] = stats.statusMinutes[m * kClasses + kClasses - 1];
    }
    // The decoded analysis is dropped on return: its pages move rather than
    // being allocated and copied a second time.
    out.histograms.push_back({stats.date, std::move(stats.latencyMinutes)});
  }
  for (const HttpErrDay& errors : analysis.httpErr.days) {
    auto found = std::find_if(out.days.begin(), out.days.end(),
                              [&](const MinuteSeriesDay& d) { return d.day == errors.date; });
    MinuteSeriesDay* day = found != out.days.end() ? &*found : &out.days.emplace_back();
    day->day = errors.date;
    for (size_t m = 0; m < kHttpErrMinutesPerDay && (m + 1) * kHttpErrCategoryCount <= errors.counts.size();
         ++m) {
      day->refused503[m] += errors.counts[m * kHttpErrCategoryCount + kHttpErrServiceUnavailable];
      day->abandoned[m] += errors.counts[m * kHttpErrCategoryCount + kHttpErrAbandoned];
    }
  }
  return true;
}

void RefreshSeriesCache(SeriesCache& cache, const std::string& store, int64_t now) {
  std::set<std::string> noted;
  // Only the folder entries: a file whose head is unreadable fails to load
  // below, and an unchanged one is not read at all.
  for (const StoredSummary& summary : ListStoreFiles(store, kStoreDepth)) {
    if (summary.modified < now - kSeriesSeconds) continue;
    noted.insert(summary.path);
    SummarySeries& entry = cache[summary.path];
    const bool current = entry.modified == summary.modified && entry.bytes == summary.bytes &&
                         (entry.modified != 0 || entry.bytes != 0);
    if (current) continue;
    if (!LoadMinuteSeries(summary, entry)) cache.erase(summary.path);
  }
  std::erase_if(cache, [&](const auto& entry) { return !noted.contains(entry.first); });
}

void BuildSiteIndexes(const SeriesCache& cache, SiteIndex& sites, SiteHistogramIndex& histograms) {
  for (const auto& [path, entry] : cache) {
    MachineSeries& machine = sites[entry.site][entry.machine];
    machine.machine = entry.machine;
    machine.attackRequests += entry.attackRequests;
    machine.cardRequests += entry.cardRequests;
    for (const MinuteSeriesDay& day : entry.days) {
      auto [at, added] = machine.days.try_emplace(DayStartMinute(day.day), day);
      if (added) continue;
      for (SeriesKind kind :
           {SeriesKind::Requests, SeriesKind::Errors5xx, SeriesKind::Refused503, SeriesKind::Abandoned})
        AddInto(Series(at->second, kind), Series(day, kind));
    }
  }
  for (const auto& [path, entry] : cache) {
    for (const SummarySeries::Histograms& day : entry.histograms)
      histograms[entry.site][DayStartMinute(day.day)].push_back(&day.minutes);
  }
}

uint64_t SumSeries(const SeriesDays& days, SeriesKind kind, int64_t fromMinute, int64_t toMinute) {
  uint64_t sum = 0;
  for (const auto& [start, day] : days) {
    const MinuteCounts& series = Series(day, kind);
    for (int64_t m = std::max(fromMinute, start); m <= std::min(start + kDayMinutes - 1, toMinute); ++m)
      sum += series[static_cast<size_t>(m - start)];
  }
  return sum;
}

int64_t LastActiveMinute(const SeriesDays& days) {
  for (auto day = days.rbegin(); day != days.rend(); ++day) {
    for (int64_t m = kDayMinutes - 1; m >= 0; --m) {
      if (day->second.requests[static_cast<size_t>(m)] > 0) return day->first + m;
    }
  }
  return -1;
}

uint64_t HourHistogram(const std::map<int64_t, std::vector<const DayHistograms*>>& siteDays,
                       int64_t fromMinute, int64_t toMinute, std::array<uint64_t, kMinuteBuckets>& out) {
  out.fill(0);
  uint64_t total = 0;
  for (const auto& [start, list] : siteDays) {
    for (int64_t m = std::max(fromMinute, start); m <= std::min(start + kDayMinutes - 1, toMinute); ++m) {
      for (const DayHistograms* histograms : list) {
        const MinuteHistogram& minute = (*histograms)[static_cast<size_t>(m - start)];
        for (int b = 0; b < kMinuteBuckets; ++b) {
          out[static_cast<size_t>(b)] += minute[static_cast<size_t>(b)];
          total += minute[static_cast<size_t>(b)];
        }
      }
    }
  }
  return total;
}

}  // namespace tarv::net
