#pragma once

// The top lists of the endpoint table: slowest pages, time hogs, error and
// traffic leaders, the largest answers and uploads, and the security lists.
// Each returns at most n endpoints, best first, ties by URL.

#include <cstdint>
#include <vector>

#include "analysis/payloads.h"
#include "core/flat_table.h"
#include "report/top_lists/top_n.h"

namespace tarv {

using EndpointItems = std::vector<RankedItem<EndpointStats>>;

// Pages (neither static files nor downloads) with at least minRequests
// requests and some timed ones, by 95th percentile, then average time.
EndpointItems TopSlowestPages(const FlatTable<EndpointStats>& endpoints, uint64_t minRequests, uint64_t n);
// Every endpoint by its time-taken sum.
EndpointItems TopTimeHogs(const FlatTable<EndpointStats>& endpoints, uint64_t n);
// Endpoints whose clients gave up after waiting a second or more, by how often.
EndpointItems TopUrlsBySlowDisconnects(const FlatTable<EndpointStats>& endpoints, uint64_t n);
// Endpoints with at least minRequests requests, time taken and answers other
// than 304, by average time.
EndpointItems TopSlowThroughputUrls(const FlatTable<EndpointStats>& endpoints, uint64_t minRequests,
                                    uint64_t n);
EndpointItems TopUrlsBy5xx(const FlatTable<EndpointStats>& endpoints, uint64_t n);
EndpointItems TopUrlsBy4xx(const FlatTable<EndpointStats>& endpoints, uint64_t n);
EndpointItems TopEndpointsByRequests(const FlatTable<EndpointStats>& endpoints, uint64_t n);
// Endpoints that are not static files, by requests.
EndpointItems TopPages(const FlatTable<EndpointStats>& endpoints, uint64_t n);
EndpointItems TopDownloads(const FlatTable<EndpointStats>& endpoints, uint64_t n);
// By bytes out per answer other than 304.
EndpointItems TopLargestResponses(const FlatTable<EndpointStats>& endpoints, uint64_t n);
// By bytes in per request.
EndpointItems TopUploads(const FlatTable<EndpointStats>& endpoints, uint64_t n);
EndpointItems TopUrlsByBytes(const FlatTable<EndpointStats>& endpoints, uint64_t n);
// Sensitive files, those answered 2xx first, then by requests.
EndpointItems TopSensitiveUrls(const FlatTable<EndpointStats>& endpoints, uint64_t n);
// Endpoints asked with PUT, DELETE, PATCH or an unknown method, by how often.
EndpointItems TopUrlsByUnusualMethods(const FlatTable<EndpointStats>& endpoints, uint64_t n);
EndpointItems TopAdminUrls(const FlatTable<EndpointStats>& endpoints, uint64_t n);

}  // namespace tarv
