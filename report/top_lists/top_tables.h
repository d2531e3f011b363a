#pragma once

// The top lists of the smaller tables: counters, server groups, users, file
// types, subnets and attacked URLs, the HTTP.sys reasons and queues, and the
// steps between pages. Each returns at most n entries, best first, ties by
// key; the status list is ordered by count, then packed status.

#include <cstdint>
#include <vector>

#include "analysis/payloads.h"
#include "core/flat_table.h"
#include "logs/httperr/httperr.h"
#include "report/context.h"
#include "report/top_lists/ranking.h"
#include "report/top_lists/top_n.h"

namespace tarv {

using CountItems = std::vector<RankedItem<uint64_t>>;
using GroupItems = std::vector<RankedItem<GroupStats>>;
using UserItems = std::vector<RankedItem<UserStats>>;
using FileTypeItems = std::vector<RankedItem<FileTypeStats>>;
using ReasonItems = std::vector<RankedItem<HttpErrReasonStats>>;
using QueueItems = std::vector<RankedItem<HttpErrQueueStats>>;

// Any counter table by its count.
CountItems TopCounts(const FlatTable<uint64_t>& counters, uint64_t n);

// Nodes, sites or hosts by requests; sites by bytes sent.
GroupItems TopGroupsByRequests(const FlatTable<GroupStats>& groups, uint64_t n);
GroupItems TopSitesByBytes(const FlatTable<GroupStats>& sites, uint64_t n);

// Subnets by requests; attacked URLs by attack requests.
std::vector<RankedItem<SubnetStats>> TopByFirstCount(const FlatTable<SubnetStats>& subnets, uint64_t n);
std::vector<RankedItem<AttackStats>> TopByFirstCount(const FlatTable<AttackStats>& attacks, uint64_t n);

UserItems TopUsersByRequests(const FlatTable<UserStats>& users, uint64_t n);
// Users answered 401 at least once, by how often.
UserItems TopUsersBy401(const FlatTable<UserStats>& users, uint64_t n);

FileTypeItems TopFileTypes(const FlatTable<FileTypeStats>& fileTypes, uint64_t n);
FileTypeItems TopFileTypesByBytes(const FlatTable<FileTypeStats>& fileTypes, uint64_t n);

// HTTP.sys: every reason by count; the reasons of abandoned or dropped
// connections by count (both lists whole); queues by refused, abandoned and
// timed-out requests together; queues that abandoned requests, by how many.
ReasonItems TopRejectionReasons(const FlatTable<HttpErrReasonStats>& reasons);
ReasonItems TopDropReasons(const FlatTable<HttpErrReasonStats>& reasons);
QueueItems TopQueuesByRejections(const FlatTable<HttpErrQueueStats>& queues, uint64_t n);
QueueItems TopQueuesByAbandoned(const FlatTable<HttpErrQueueStats>& queues, uint64_t n);

// Steps between pages (keys: referring host and path, 0x1F, requested page):
// those that start on one of the site's own hosts, by count; and the 404
// steps that start elsewhere.
CountItems TopInternalSteps(const FlatTable<uint64_t>& navigation, const ReportContext& ctx, uint64_t n);
// The host a step starts on: its referring page up to the first '/'. Read
// without the rest of the key, which is far longer.
std::string_view StepHost(std::string_view key);
CountItems TopBrokenInboundLinks(const FlatTable<uint64_t>& notFoundSteps, const ReportContext& ctx,
                                 uint64_t n);

// Every status combination as {packed status, requests}, most requests first,
// then by packed status. The combination's payload is found again with
// Find(Fmix64(key), the key's 8 little-endian bytes).
std::vector<CountPair> KeyedCountList(const FlatTable<StatusComboStats>& statusCombos);

}  // namespace tarv
