#pragma once

// What the period comparison's writers and its change advice share: the
// endpoint timing test, the lists of new errors and missing endpoints, and the
// arithmetic both periods are compared with.

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "report/context.h"
#include "report/period/period_compare.h"
#include "report/top_lists/ranking.h"
#include "report/top_lists/top_n.h"

namespace tarv {

// The rows of the comparison lists: the report's top option, never negative.
inline uint64_t TopLimit(const ReportContext& ctx) {
  return ctx.options->top > 0 ? static_cast<uint64_t>(ctx.options->top) : 0;
}

// 2a >= 3b, without the products overflowing.
inline bool AtLeastHalfAgain(uint64_t a, uint64_t b) { return a >= b && a - b >= b / 2 + (b & 1); }

// a >= b + margin, without the sum overflowing.
inline bool AtLeastMore(uint64_t a, uint64_t b, uint64_t margin) { return a >= b && a - b >= margin; }

// The nearest integer, halves away from zero; below 0 gives 0 and beyond the
// unsigned range its largest value (a saturated sketch estimates above it).
inline uint64_t RoundToCount(double value) {
  const double rounded = std::round(value);
  if (!(rounded > 0)) return 0;
  if (rounded >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(rounded);
}

// Requests per active minute; 0 without active minutes.
double RequestsPerMinute(const PeriodNumbers& n);

// The share of requests in status class `cls`; 0 without requests.
double ClassShare(const PeriodNumbers& n, int cls);

// The previous period's endpoint for a current one, when both have at least
// 100 requests and time-taken values; else null.
const EndpointStats* TimedBaseline(uint64_t hash, std::string_view key, const EndpointStats& current,
                                   const FlatTable<EndpointStats>& previous);

// One regressed endpoint, ranked by its extra milliseconds (`value`), then by
// URL.
struct RegressionRow {
  std::string_view name;
  const EndpointStats* current = nullptr;
  const EndpointStats* previous = nullptr;
  uint64_t afterP95Ms = 0;
  uint64_t beforeP95Ms = 0;
  uint64_t afterAvgMs = 0;
  uint64_t beforeAvgMs = 0;
  double value = 0;  // extra ms: the average's growth times the current timed requests
};

// Compares one current endpoint with its baseline: counts it in `compared`
// when both take part, and appends a row when its p95 or its average grew by
// half and by 100 or 50 ms.
void CompareEndpointTiming(uint64_t hash, std::string_view key, const EndpointStats& current,
                           const FlatTable<EndpointStats>& previous, uint64_t& compared,
                           std::vector<RegressionRow>& rows);

// The endpoint whose average grew the most (by half and by 50 ms), weighted by
// its current timed requests; the first on equal weights.
struct SlowerEndpoint {
  bool found = false;
  std::string_view url;
  uint64_t beforeAvgMs = 0;
  uint64_t afterAvgMs = 0;
};
SlowerEndpoint FindSlowerEndpoint(const Analysis& current, const Analysis& previous);

// The current status combinations from 400 up with at least 5 requests that
// the previous period never had, as (status key, requests), most requests
// first.
std::vector<CountPair> CollectNewStatusCombos(const Analysis& current, const Analysis& previous);

// The endpoints with at least 5 server errors that had none before (or did
// not exist), the most server errors first.
std::vector<RankedItem<EndpointStats>> TopNewErrorUrls(const FlatTable<EndpointStats>& endpoints, uint64_t n,
                                                       const Analysis& previous);

// The endpoints of a table with at least 10 requests that `other` lacks:
// their number, and the n busiest of them.
uint64_t CountEndpointsMissingFrom(const FlatTable<EndpointStats>& endpoints,
                                   const FlatTable<EndpointStats>& other);
std::vector<RankedItem<EndpointStats>> TopEndpointsMissingFrom(const FlatTable<EndpointStats>& endpoints,
                                                               uint64_t n,
                                                               const FlatTable<EndpointStats>& other);

// The analyses ComparePeriods writes, each into the open chapter analyses.
void WritePreviousPeriod(ReportContext& ctx);
void WriteRegressions(ReportContext& ctx);
void WriteNewErrors(ReportContext& ctx);
// "newEndpoints" (newer: the current period's endpoints the previous lacks)
// or "unusedEndpoints" (the previous period's the current lacks).
void WriteEndpointChanges(ReportContext& ctx, const char* id, bool newer);

}  // namespace tarv
