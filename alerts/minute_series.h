#pragma once

// Per-minute series of the summaries in the cluster store, cached per file
// between evaluations and added up per site and machine at each one.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "agent/store.h"
#include "analysis/analysis.h"

namespace tarv::net {

using MinuteCounts = std::array<uint32_t, tarv::kMinutesPerDay>;

struct MinuteSeriesDay {
  uint32_t day = 0;  // yyyymmdd
  MinuteCounts requests{};
  MinuteCounts errors5xx{};
  MinuteCounts refused503{};
  MinuteCounts abandoned{};
};

enum class SeriesKind { Requests, Errors5xx, Refused503, Abandoned };

// The 64 latency buckets of every minute of one day; pages without traffic
// take no memory.
using DayHistograms = decltype(DayStats::latencyMinutes);

struct SummarySeries {
  struct Histograms {
    uint32_t day = 0;
    DayHistograms minutes;
  };
  std::vector<Histograms> histograms;
  int64_t modified = 0;
  uint64_t bytes = 0;
  std::string machine;
  std::string site;
  std::vector<MinuteSeriesDay> days;
  uint64_t attackRequests = 0;
  uint64_t cardRequests = 0;
};

// By the summary file's path.
using SeriesCache = std::map<std::string, SummarySeries>;

// Day start minute → day.
using SeriesDays = std::map<int64_t, MinuteSeriesDay>;

struct MachineSeries {
  std::string machine;
  SeriesDays days;
  uint64_t attackRequests = 0;
  uint64_t cardRequests = 0;
};

using SiteIndex = std::map<std::string, std::map<std::string, MachineSeries>>;
// Site → day start minute → the histograms of that day of every summary of
// the site, pointing into the cache.
using SiteHistogramIndex = std::map<std::string, std::map<int64_t, std::vector<const DayHistograms*>>>;

bool LoadMinuteSeries(const StoredSummary& summary, SummarySeries& out);
int64_t DayStartMinute(uint32_t date);
uint64_t SumSeries(const SeriesDays& days, SeriesKind kind, int64_t fromMinute, int64_t toMinute);
int64_t LastActiveMinute(const SeriesDays& days);
uint64_t HourHistogram(const std::map<int64_t, std::vector<const DayHistograms*>>& siteDays,
                       int64_t fromMinute, int64_t toMinute, std::array<uint64_t, kMinuteBuckets>& out);

// Brings the cache up to the store's summaries of the last eight days before
// `now`: new and changed files are read, others kept, vanished ones dropped.
void RefreshSeriesCache(SeriesCache& cache, const std::string& store, int64_t now);
void BuildSiteIndexes(const SeriesCache& cache, SiteIndex& sites, SiteHistogramIndex& histograms);

}  // namespace tarv::net
