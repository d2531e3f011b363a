/*
 * Decides which endpoints became slower between two periods. TimedBaseline pairs a current
 * endpoint with its earlier self when both have enough timed data; CompareEndpointTiming and
 * FindSlowerEndpoint build on that pair. The first collects each endpoint whose p95 or average
 * regressed, the second keeps the one with the heaviest growth of the average. Both weigh by
 * ExtraMs, so a busy endpoint with modest growth can outrank a rare one with large growth.
 */
#include <algorithm>

#include "report/histograms.h"
#include "report/period/period_steps.h"

namespace tarv {
namespace {

constexpr uint64_t kMinTimedRequests = 100;

// The count test also protects the division in AverageMs, which is used only on endpoints that
// passed here.
bool Timed(const EndpointStats& e) { return e.requests >= kMinTimedRequests && e.timeTakenCount > 0; }

uint64_t AverageMs(const EndpointStats& e) { return RoundedDiv(e.timeTakenSum, e.timeTakenCount); }

// Whether the average grew by half and by at least 50 ms.
bool AverageRegressed(uint64_t afterAvg, uint64_t beforeAvg) {
  // 100 to 150 ms meets both conditions. 40 to 80 doubles but adds only 40, and 400 to 460 adds 60
  // but not half.
  return AtLeastHalfAgain(afterAvg, beforeAvg) && AtLeastMore(afterAvg, beforeAvg, 50);
}

// The growth of the average times the current timed requests, never negative.
double ExtraMs(uint64_t afterAvg, uint64_t beforeAvg, const EndpointStats& current) {
  // Subtracting as doubles lets a fallen average go below zero, where it is raised to 0; unsigned
  // values would wrap. 100 to 150 ms over 200 timed requests gives 10000.
  return std::max(static_cast<double>(afterAvg) - static_cast<double>(beforeAvg), 0.0) *
         static_cast<double>(current.timeTakenCount);
}

}  // namespace

const EndpointStats* TimedBaseline(uint64_t hash, std::string_view key, const EndpointStats& current,
                                   const FlatTable<EndpointStats>& previous) {
  if (!Timed(current)) return nullptr;
  const EndpointStats* before = FindEndpoint(previous, hash, key);
  return before != nullptr && Timed(*before) ? before : nullptr;
}

void CompareEndpointTiming(uint64_t hash, std::string_view key, const EndpointStats& current,
                           const FlatTable<EndpointStats>& previous, uint64_t& compared,
                           std::vector<RegressionRow>& rows) {
  const EndpointStats* before = TimedBaseline(hash, key, current, previous);
  if (before == nullptr) return;
  ++compared;
  RegressionRow row{key, &current, before};
  row.afterP95Ms = SmallHistogramQuantile(current.latency, 0.95);
  row.beforeP95Ms = SmallHistogramQuantile(before->latency, 0.95);
  row.afterAvgMs = AverageMs(current);
  row.beforeAvgMs = AverageMs(*before);
  // 200 to 300 ms passes; 150 to 240 grows by more than half but adds only 90, so it fails.
  const bool p95Regressed =
      AtLeastHalfAgain(row.afterP95Ms, row.beforeP95Ms) && AtLeastMore(row.afterP95Ms, row.beforeP95Ms, 100);
  if (!p95Regressed && !AverageRegressed(row.afterAvgMs, row.beforeAvgMs)) return;
  // A row that is here for its p95 alone can have a value of 0, when its average did not grow, and
  // then ranks last.
  row.value = ExtraMs(row.afterAvgMs, row.beforeAvgMs, current);
  rows.push_back(row);
}

SlowerEndpoint FindSlowerEndpoint(const Analysis& current, const Analysis& previous) {
  SlowerEndpoint slower;
  double heaviest = 0;
  for (const auto& entry : current.endpoints) {
    const EndpointStats* before = TimedBaseline(entry.hash, entry.key, entry.payload, previous.endpoints);
    if (before == nullptr) continue;
    const uint64_t afterAvg = AverageMs(entry.payload), beforeAvg = AverageMs(*before);
    if (!AverageRegressed(afterAvg, beforeAvg)) continue;
    const double weight = ExtraMs(afterAvg, beforeAvg, entry.payload);
    // Only a strictly greater weight replaces the choice, so on a tie the earlier entry in table
    // order stays.
    if (slower.found && !(weight > heaviest)) continue;
    slower = SlowerEndpoint{true, entry.key, beforeAvg, afterAvg};
    heaviest = weight;
  }
  return slower;
}

}  // namespace tarv
