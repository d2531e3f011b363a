/*
 * Selects the table rows and computes the sums that the advice rules quote. Most selections hand
 * TopN a limit, a filter that decides which rows qualify and a weight that ranks them. The
 * remaining functions walk a table, a list or a map once. The sums are added to the caller's
 * variables without resetting them, so those must start at zero unless the totals are meant to
 * accumulate.
 */
#include "report/advice/advice_candidates.h"

#include <algorithm>

#include "logs/requests/recognition.h"
#include "report/context.h"
#include "report/histograms.h"

namespace tarv {
namespace {

constexpr uint64_t kLongRequestMs = 60000;
constexpr int kGatewayTimeout = 504 - 500;  // index into code5xx
constexpr uint64_t kClientClosedWin32 = 64;

// Generic in the payload, so the same filter serves endpoint rows and plain counters.
auto Everything = [](std::string_view, const auto&) { return true; };

// The category is worked out from the reason text, which is the table's key. byLastMinute swaps
// the weight from the number of entries to the last minute seen, so one filter serves both "most
// frequent" and "most recent".
std::vector<RankedItem<HttpErrReasonStats>> TopReasonOfCategory(const FlatTable<HttpErrReasonStats>& reasons,
                                                                HttpErrCategory category, bool byLastMinute) {
  return TopN(
      reasons, 1,
      [category](std::string_view reason, const HttpErrReasonStats&) {
        return HttpErrReasonCategory(reason) == category;
      },
      [byLastMinute](std::string_view, const HttpErrReasonStats& p) -> uint64_t {
        return byLastMinute ? p.lastMinute : p.count;
      });
}

// A queue keeps one count per category, so the same queue can lead in several of them. The filter
// drops queues with a zero count, which makes the result empty when no queue had an entry of this
// category.
std::vector<RankedItem<HttpErrQueueStats>> TopQueueOfCategory(const FlatTable<HttpErrQueueStats>& queues,
                                                              HttpErrCategory category) {
  return TopN(
      queues, 1,
      [category](std::string_view, const HttpErrQueueStats& q) { return q.byCategory[category] > 0; },
      [category](std::string_view, const HttpErrQueueStats& q) { return q.byCategory[category]; });
}

}  // namespace

// The limit is the size of the table, so nothing is cut off and the length of the result is the
// number of failing URLs. An endpoint with 50 server errors in 500 requests qualifies; with 50 in
// 501 it does not.
EndpointItems TopFailingUrls(const FlatTable<EndpointStats>& endpoints) {
  return TopN(
      endpoints, endpoints.count(),
      [](std::string_view, const EndpointStats& e) {
        // In 128 bits: a tenth of any 64-bit request count, without wrapping.
        return e.classes[5] >= 50 && AtLeastFraction(e.classes[5], 10, e.requests);
      },
      [](std::string_view, const EndpointStats& e) { return e.classes[5]; });
}

EndpointItems TopGatewayTimeoutUrl(const FlatTable<EndpointStats>& endpoints) {
  return TopN(
      endpoints, 1, [](std::string_view, const EndpointStats& e) { return e.code5xx[kGatewayTimeout] > 0; },
      [](std::string_view, const EndpointStats& e) -> uint64_t { return e.code5xx[kGatewayTimeout]; });
}

// The slowest single request decides whether an endpoint qualifies, but the total time ranks it.
// An endpoint with one request of 61 seconds and a large total comes before one with a request of
// 300 seconds and a small total.
EndpointItems TopLongRequestUrls(const FlatTable<EndpointStats>& endpoints) {
  return TopN(
      endpoints, 5,
      [](std::string_view, const EndpointStats& e) {
        // pathClass is a set of bits; either of the two rules the endpoint out.
        return e.maxTimeTaken >= kLongRequestMs && (e.pathClass & (kPathStatic | kPathDownload)) == 0;
      },
      [](std::string_view, const EndpointStats& e) { return e.timeTakenSum; });
}

// There is no filter on the time, so a table whose times are all zero still yields a row.
EndpointItems TopTimeConsumingUrl(const FlatTable<EndpointStats>& endpoints) {
  return TopN(endpoints, 1, Everything,
              [](std::string_view, const EndpointStats& e) { return e.timeTakenSum; });
}

EndpointItems TopServedSensitiveUrl(const FlatTable<EndpointStats>& endpoints) {
  return TopN(
      endpoints, 1,
      [](std::string_view, const EndpointStats& e) {
        // Only 2xx answers count, so a sensitive path that was always refused or not found is left
        // out.
        return (e.pathClass & kPathSensitive) != 0 && e.classes[2] > 0;
      },
      [](std::string_view, const EndpointStats& e) { return e.classes[2]; });
}

EndpointItems TopServerErrorUrl(const FlatTable<EndpointStats>& endpoints) {
  return TopN(
      endpoints, 1, [](std::string_view, const EndpointStats& e) { return e.classes[5] > 0; },
      [](std::string_view, const EndpointStats& e) { return e.classes[5]; });
}

std::vector<RankedItem<HttpErrReasonStats>> TopUnavailableReason(
    const FlatTable<HttpErrReasonStats>& reasons) {
  return TopReasonOfCategory(reasons, kHttpErrServiceUnavailable, false);
}

std::vector<RankedItem<HttpErrQueueStats>> TopUnavailableQueue(const FlatTable<HttpErrQueueStats>& queues) {
  return TopQueueOfCategory(queues, kHttpErrServiceUnavailable);
}

std::vector<RankedItem<HttpErrQueueStats>> TopAbandoningQueue(const FlatTable<HttpErrQueueStats>& queues) {
  return TopQueueOfCategory(queues, kHttpErrAbandoned);
}

// Ranked by the last minute, so a rare reason seen at the end beats a frequent one that stopped
// earlier.
std::vector<RankedItem<HttpErrReasonStats>> LatestAbandonReason(
    const FlatTable<HttpErrReasonStats>& reasons) {
  return TopReasonOfCategory(reasons, kHttpErrAbandoned, true);
}

std::vector<RankedItem<uint64_t>> TopParseRejectionClient(const FlatTable<uint64_t>& parseClients) {
  return TopN(parseClients, 1, Everything, [](std::string_view, uint64_t count) { return count; });
}

void SumGatewayTimeoutTimes(const FlatTable<StatusComboStats>& statusCombos, uint64_t& timeSum,
                            uint64_t& timeCount) {
  for (const auto& entry : statusCombos) {
    // The HTTP status sits in the top 16 bits of the key, so every combination with a 504 matches,
    // whatever its lower bits hold.
    if (StatusKeyOf(entry.key) >> 48 != 504) continue;
    timeSum += entry.payload.timeTakenSum;
    timeCount += entry.payload.timeTakenCount;
  }
}

void SumClientDisconnects(const FlatTable<StatusComboStats>& statusCombos, uint64_t& requests,
                          uint64_t& timeSum, uint64_t& timeCount) {
  for (const auto& entry : statusCombos) {
    // The low 32 bits of the key hold the win32 status plus one, so status 64 is matched as 65.
    if ((StatusKeyOf(entry.key) & 0xFFFFFFFF) != kClientClosedWin32 + 1) continue;
    requests += entry.payload.requests;
    timeSum += entry.payload.timeTakenSum;
    timeCount += entry.payload.timeTakenCount;
  }
}

void SumCounterTable(const FlatTable<uint64_t>& table, uint64_t& sum) {
  for (const auto& entry : table) sum += entry.payload;
}

// The strict comparison keeps the earlier of two equal stretches. The result points into the
// vector and is valid only as long as the vector is left unchanged.
const MinuteRun* LongestStretch(const std::vector<MinuteRun>& stretches) {
  const MinuteRun* longest = nullptr;
  for (const MinuteRun& run : stretches) {
    // Both ends belong to the run, so this difference is one less than its length, which is enough
    // for comparing. The null test lets a run of a single minute, with difference 0, be chosen.
    if (longest == nullptr || run.last - run.first > longest->last - longest->first) longest = &run;
  }
  return longest;
}

// The map iterates in key order, so the strict comparison gives ties to the smallest key. The
// result points to an entry of the map itself.
const std::pair<const std::string, uint64_t>* TopFailureGroup(const std::map<std::string, uint64_t>& groups) {
  const std::pair<const std::string, uint64_t>* top = nullptr;
  for (const auto& group : groups) {
    if (top == nullptr || group.second > top->second) top = &group;
  }
  return top;
}

// Pairs compare by their first member and then their second: (120, 3), (120, 9), (130, 1).
void SortHourPairs(std::vector<std::pair<uint64_t, uint64_t>>& pairs) {
  std::sort(pairs.begin(), pairs.end());
}

}  // namespace tarv
