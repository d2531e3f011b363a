#pragma once

// What the advice rules are given: "the URL with the most gateway timeouts",
// "the queue that dropped the most connections", "the longest stretch of bad
// minutes". Each list is a top-n selection of the analysis' tables in the
// report's ranking order; the tallies are plain sums.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/payloads.h"
#include "core/flat_table.h"
#include "logs/httperr/httperr.h"
#include "report/top_lists/top_endpoints.h"
#include "report/top_lists/top_n.h"

namespace tarv {

struct MinuteRun;

// Endpoints with at least 50 server errors making up at least a tenth of
// their requests, most server errors first; all of them.
EndpointItems TopFailingUrls(const FlatTable<EndpointStats>& endpoints);
// The endpoint with the most 504 answers, when any has one.
EndpointItems TopGatewayTimeoutUrl(const FlatTable<EndpointStats>& endpoints);
// Up to 5 endpoints that kept a request open for a minute or more, neither
// static files nor downloads, by time taken.
EndpointItems TopLongRequestUrls(const FlatTable<EndpointStats>& endpoints);
// The endpoint that took the most time; none only for an empty table.
EndpointItems TopTimeConsumingUrl(const FlatTable<EndpointStats>& endpoints);
// The sensitive file answered 2xx most often.
EndpointItems TopServedSensitiveUrl(const FlatTable<EndpointStats>& endpoints);
// The endpoint with the most server errors; none when no endpoint had one.
EndpointItems TopServerErrorUrl(const FlatTable<EndpointStats>& endpoints);

// HTTP.sys: the most frequent reason of the service-unavailable category; the
// queues that refused or abandoned the most; the abandon reason seen last;
// the client with the most rejected lines.
std::vector<RankedItem<HttpErrReasonStats>> TopUnavailableReason(
    const FlatTable<HttpErrReasonStats>& reasons);
std::vector<RankedItem<HttpErrQueueStats>> TopUnavailableQueue(const FlatTable<HttpErrQueueStats>& queues);
std::vector<RankedItem<HttpErrQueueStats>> TopAbandoningQueue(const FlatTable<HttpErrQueueStats>& queues);
std::vector<RankedItem<HttpErrReasonStats>> LatestAbandonReason(const FlatTable<HttpErrReasonStats>& reasons);
std::vector<RankedItem<uint64_t>> TopParseRejectionClient(const FlatTable<uint64_t>& parseClients);

// Adds the time taken and timed count of every 504 combination.
void SumGatewayTimeoutTimes(const FlatTable<StatusComboStats>& statusCombos, uint64_t& timeSum,
                            uint64_t& timeCount);
// Adds requests, time taken and timed count of every combination whose win32
// status is 64 (the client closed the connection).
void SumClientDisconnects(const FlatTable<StatusComboStats>& statusCombos, uint64_t& requests,
                          uint64_t& timeSum, uint64_t& timeCount);
// Adds every count of a counter table.
void SumCounterTable(const FlatTable<uint64_t>& table, uint64_t& sum);

// The longest stretch, the first of equal length; null for none.
const MinuteRun* LongestStretch(const std::vector<MinuteRun>& stretches);

// The group with the most failures, the first in key order of equal counts;
// null for none.
const std::pair<const std::string, uint64_t>* TopFailureGroup(const std::map<std::string, uint64_t>& groups);

// Sorts (p95, hour) pairs by p95, then hour; the median is then the pair at
// index n / 2.
void SortHourPairs(std::vector<std::pair<uint64_t, uint64_t>>& pairs);

}  // namespace tarv
