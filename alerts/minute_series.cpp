/*
 * Turns stored summaries into per-minute series and answers range queries over them.
 * RefreshSeriesCache loads new or changed files through LoadMinuteSeries, which gathers dense
 * counts and packs them. BuildSiteIndexes then adds the cached days up per site and machine, while
 * histograms are only pointed to. The queries take those maps, keyed by each day's start minute,
 * and shift their minute range to offsets within a day. Because the histogram index points into
 * the cache, it has to be rebuilt after a refresh before it is read again.
 */
#include "alerts/minute_series.h"

#include <algorithm>
#include <set>

#include "analysis/summary_file.h"
#include "core/civil.h"

namespace tarv::net {
namespace {

constexpr int64_t kDayMinutes = tarv::kMinutesPerDay;
// Summaries last written longer ago than this are not judged.
constexpr int64_t kSeriesSeconds = 691200;
constexpr int kStoreDepth = 2;
constexpr size_t kClasses = kStatusClasses;
// PackedMinutes marks non-zero buckets in a 64-bit mask, so a larger histogram would be clamped,
// and equal day lengths keep Pack and Unpack within the dense arrays.
static_assert(kMinuteBuckets <= PackedMinutes::kMaxGroup && tarv::kMinutesPerDay == PackedMinutes::kMinutes);

const PackedMinutes& Series(const MinuteSeriesDay& day, SeriesKind kind) {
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

void AddInto(MinuteCounts& to, const MinuteCounts& from) {
  for (size_t m = 0; m < to.size(); ++m) to[m] += from[m];
}

// The histograms of one day packed from their pages; `buffer` is reused
// between days so that a load touches one dense day at a time.
PackedMinutes PackHistograms(const decltype(DayStats::latencyMinutes)& pages,
                             std::vector<uint32_t>& buffer) {
  // Zeroing the whole buffer clears the previous day's counts and leaves zeros for the pages that
  // are skipped as null.
  buffer.assign(tarv::kMinutesPerDay * kMinuteBuckets, 0);
  for (size_t p = 0; p < pages.kPages; ++p) {
    const MinuteHistogram* page = pages.Page(p);
    if (page == nullptr) continue;
    for (size_t i = 0; i < pages.PageLength(p); ++i)
      std::copy(page[i].begin(), page[i].end(),
                buffer.begin() + static_cast<std::ptrdiff_t>((p * pages.kPageElements + i) * kMinuteBuckets));
  }
  return PackedMinutes::Pack(buffer.data(), kMinuteBuckets);
}

}  // namespace

// Makes a scale that runs on across days: day number 20,000 starts at minute 28,800,000 and the
// next at 28,801,440.
int64_t DayStartMinute(uint32_t date) { return DaysFromDate(date) * kDayMinutes; }

MinuteSeriesDay PackSeriesDay(const MinuteSeriesCounts& counts) {
  MinuteSeriesDay day;
  day.day = counts.day;
  day.requests = PackedMinutes::Pack(counts.requests.data(), 1);
  day.errors5xx = PackedMinutes::Pack(counts.errors5xx.data(), 1);
  day.refused503 = PackedMinutes::Pack(counts.refused503.data(), 1);
  day.abandoned = PackedMinutes::Pack(counts.abandoned.data(), 1);
  return day;
}

// Gives back the dense counts PackSeriesDay took, so that days can be added minute by minute and
// packed again.
MinuteSeriesCounts UnpackSeriesDay(const MinuteSeriesDay& day) {
  MinuteSeriesCounts counts;
  counts.day = day.day;
  day.requests.Unpack(counts.requests.data());
  day.errors5xx.Unpack(counts.errors5xx.data());
  day.refused503.Unpack(counts.refused503.data());
  day.abandoned.Unpack(counts.abandoned.data());
  return counts;
}

bool LoadMinuteSeries(const StoredSummary& summary, SummarySeries& out) {
  Analysis analysis;
  SummaryHeader header;
  if (!LoadStoredAnalysis(summary.path, analysis, header)) return false;
  // Reset only after the load succeeded: on failure `out` keeps its old contents, and the caller
  // has to drop them.
  out = SummarySeries();
  out.modified = summary.modified;
  out.bytes = summary.bytes;
  out.machine = header.machine;
  out.site = header.site;
  out.attackRequests = analysis.attackRequests;
  out.cardRequests = analysis.cardRequests;
  std::vector<MinuteSeriesCounts> days;
  std::vector<uint32_t> buffer;
  for (DayStats& stats : analysis.days) {
    MinuteSeriesCounts& day = days.emplace_back();
    day.day = stats.date;
    for (size_t m = 0; m < tarv::kMinutesPerDay; ++m) {
      uint32_t all = 0;
      for (size_t c = 0; c < kClasses; ++c) all += stats.statusMinutes[m * kClasses + c];
      day.requests[m] = all;
      // The classes of a minute lie side by side, and the last one holds the 5xx count.
      day.errors5xx[m] = stats.statusMinutes[m * kClasses + kClasses - 1];
    }
    out.histograms.push_back({stats.date, PackHistograms(stats.latencyMinutes, buffer)});
  }
  // A date with no entry yet gets a new one with zero requests. Counts are added, so two error
  // days of one date sum up. The search is repeated for each day because emplace_back may move the
  // entries.
  for (const HttpErrDay& errors : analysis.httpErr.days) {
    auto found = std::find_if(days.begin(), days.end(),
                              [&](const MinuteSeriesCounts& d) { return d.day == errors.date; });
    MinuteSeriesCounts* day = found != days.end() ? &*found : &days.emplace_back();
    day->day = errors.date;
    // Stops at the last complete minute, so a short or empty count table is never read past its
    // end.
    for (size_t m = 0; m < kHttpErrMinutesPerDay && (m + 1) * kHttpErrCategoryCount <= errors.counts.size();
         ++m) {
      day->refused503[m] += errors.counts[m * kHttpErrCategoryCount + kHttpErrServiceUnavailable];
      day->abandoned[m] += errors.counts[m * kHttpErrCategoryCount + kHttpErrAbandoned];
    }
  }
  for (const MinuteSeriesCounts& day : days) out.days.push_back(PackSeriesDay(day));
  return true;
}

void RefreshSeriesCache(SeriesCache& cache, const std::string& store, int64_t now) {
  std::set<std::string> noted;
  // Only the folder entries: a file whose head is unreadable fails to load
  // below, and an unchanged one is not read at all.
  for (const StoredSummary& summary : ListStoreFiles(store, kStoreDepth)) {
    // A file written exactly kSeriesSeconds ago is still kept; an older one is not noted, so the
    // erase below drops its entry too.
    if (summary.modified < now - kSeriesSeconds) continue;
    noted.insert(summary.path);
    SummarySeries& entry = cache[summary.path];
    // A new entry has 0 for both values. Without the last condition, a file listed with time 0 and
    // size 0 would match it and never be read.
    const bool current = entry.modified == summary.modified && entry.bytes == summary.bytes &&
                         (entry.modified != 0 || entry.bytes != 0);
    if (current) continue;
    // Erasing the entry removes outdated series as well as a blank new entry, and makes the next
    // refresh try the file again.
    if (!LoadMinuteSeries(summary, entry)) cache.erase(summary.path);
  }
  std::erase_if(cache, [&](const auto& entry) { return !noted.contains(entry.first); });
}

// Adds to whatever the maps already hold, so pass empty ones, or the totals count twice.
void BuildSiteIndexes(const SeriesCache& cache, SiteIndex& sites, SiteHistogramIndex& histograms) {
  for (const auto& [path, entry] : cache) {
    MachineSeries& machine = sites[entry.site][entry.machine];
    machine.machine = entry.machine;
    machine.attackRequests += entry.attackRequests;
    machine.cardRequests += entry.cardRequests;
    for (const MinuteSeriesDay& day : entry.days) {
      auto [at, added] = machine.days.try_emplace(DayStartMinute(day.day), day);
      if (added) continue;
      // Two summaries of one machine and day: rare, so added up densely.
      MinuteSeriesCounts sum = UnpackSeriesDay(at->second);
      const MinuteSeriesCounts more = UnpackSeriesDay(day);
      AddInto(sum.requests, more.requests);
      AddInto(sum.errors5xx, more.errors5xx);
      AddInto(sum.refused503, more.refused503);
      AddInto(sum.abandoned, more.abandoned);
      at->second = PackSeriesDay(sum);
    }
  }
  // Histograms of one site and day stay separate, one pointer per summary, and HourHistogram adds
  // them up when asked.
  for (const auto& [path, entry] : cache) {
    for (const SummarySeries::Histograms& day : entry.histograms)
      histograms[entry.site][DayStartMinute(day.day)].push_back(&day.minutes);
  }
}

// Both ends are inclusive. The search starts at the first day whose last minute reaches
// fromMinute: for 1430 to 1445 that is lower_bound(-9), so day 0 gives minutes 1430 to 1439, and
// day 1440, asked for -10 to 5, gives 0 to 5. Sum does this clamping.
uint64_t SumSeries(const SeriesDays& days, SeriesKind kind, int64_t fromMinute, int64_t toMinute) {
  uint64_t sum = 0;
  for (auto day = days.lower_bound(fromMinute - kDayMinutes + 1); day != days.end() && day->first <= toMinute;
       ++day)
    sum += Series(day->second, kind).Sum(fromMinute - day->first, toMinute - day->first);
  return sum;
}

// Goes from the newest day back and looks at requests alone, so a day with nothing but refused or
// abandoned counts is passed over. Returns -1 when no day has requests.
int64_t LastActiveMinute(const SeriesDays& days) {
  for (auto day = days.rbegin(); day != days.rend(); ++day) {
    const int64_t last = day->second.requests.LastActive();
    if (last >= 0) return day->first + last;
  }
  return -1;
}

// Selects days as SumSeries does, for a range of any length, and returns the total of all buckets.
// `out` is cleared first because AddRange only adds.
uint64_t HourHistogram(const std::map<int64_t, std::vector<const DayHistograms*>>& siteDays,
                       int64_t fromMinute, int64_t toMinute, std::array<uint64_t, kMinuteBuckets>& out) {
  out.fill(0);
  for (auto day = siteDays.lower_bound(fromMinute - kDayMinutes + 1);
       day != siteDays.end() && day->first <= toMinute; ++day) {
    for (const DayHistograms* histograms : day->second)
      histograms->AddRange(fromMinute - day->first, toMinute - day->first, out.data());
  }
  uint64_t total = 0;
  for (uint64_t count : out) total += count;
  return total;
}

}  // namespace tarv::net
