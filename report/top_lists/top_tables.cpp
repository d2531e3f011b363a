/*
 * Ranks the remaining tables of the analysis: plain counters, groups, users, file types, rejection
 * reasons, queues and the steps between pages. Nearly all lists go through TopN, many by way of
 * the helpers for requests and bytes out, and their results point into the table passed in. Step
 * lists also read the host out of the key to tell the site's own pages from foreign ones. The
 * status list alone is copied and sorted in full, because its ties go by number and not by text.
 */
#include "report/top_lists/top_tables.h"

#include <algorithm>
#include <string_view>

#include "analysis/analysis.h"

namespace tarv {
namespace {

template <typename Payload>
bool All(std::string_view, const Payload&) {
  return true;
}

// The two step lists are complements: `own` true keeps steps that came from one of the site's own
// hosts, false keeps those from elsewhere. The host is taken from the key for each entry, as the
// payload is a bare count.
CountItems TopSteps(const FlatTable<uint64_t>& steps, const ReportContext& ctx, uint64_t n, bool own) {
  return TopN(
      steps, n, [&ctx, own](std::string_view key, uint64_t) { return IsOwnHost(ctx, StepHost(key)) == own; },
      [](std::string_view, uint64_t count) { return count; });
}

// Fits any payload with a `requests` member; entries with 0 requests are kept and rank last.
template <typename Payload>
std::vector<RankedItem<Payload>> ByRequests(const FlatTable<Payload>& table, uint64_t n) {
  return TopN(table, n, All<Payload>, [](std::string_view, const Payload& p) { return p.requests; });
}

template <typename Payload>
std::vector<RankedItem<Payload>> ByBytesOut(const FlatTable<Payload>& table, uint64_t n) {
  return TopN(table, n, All<Payload>, [](std::string_view, const Payload& p) { return p.bytesOut; });
}

}  // namespace

CountItems TopCounts(const FlatTable<uint64_t>& counters, uint64_t n) {
  return TopN(counters, n, All<uint64_t>, [](std::string_view, uint64_t count) { return count; });
}

GroupItems TopGroupsByRequests(const FlatTable<GroupStats>& groups, uint64_t n) {
  return ByRequests(groups, n);
}

GroupItems TopSitesByBytes(const FlatTable<GroupStats>& sites, uint64_t n) { return ByBytesOut(sites, n); }

// The overloads differ only in the table's payload type, and both rank by requests.
std::vector<RankedItem<SubnetStats>> TopByFirstCount(const FlatTable<SubnetStats>& subnets, uint64_t n) {
  return ByRequests(subnets, n);
}

std::vector<RankedItem<AttackStats>> TopByFirstCount(const FlatTable<AttackStats>& attacks, uint64_t n) {
  return ByRequests(attacks, n);
}

UserItems TopUsersByRequests(const FlatTable<UserStats>& users, uint64_t n) { return ByRequests(users, n); }

UserItems TopUsersBy401(const FlatTable<UserStats>& users, uint64_t n) {
  return TopN(
      users, n, [](std::string_view, const UserStats& u) { return u.unauthorized > 0; },
      [](std::string_view, const UserStats& u) { return u.unauthorized; });
}

FileTypeItems TopFileTypes(const FlatTable<FileTypeStats>& fileTypes, uint64_t n) {
  return ByRequests(fileTypes, n);
}

FileTypeItems TopFileTypesByBytes(const FlatTable<FileTypeStats>& fileTypes, uint64_t n) {
  return ByBytesOut(fileTypes, n);
}

ReasonItems TopRejectionReasons(const FlatTable<HttpErrReasonStats>& reasons) {
  // Passing the table's own count as n means no reason is cut off; an empty table gives an empty
  // list.
  return TopN(reasons, reasons.count(), All<HttpErrReasonStats>,
              [](std::string_view, const HttpErrReasonStats& r) { return r.count; });
}

ReasonItems TopDropReasons(const FlatTable<HttpErrReasonStats>& reasons) {
  return TopN(
      reasons, reasons.count(),
      [](std::string_view reason, const HttpErrReasonStats&) {
        // The category is worked out from the reason text in the key, so the filter needs nothing
        // from the payload.
        HttpErrCategory category = HttpErrReasonCategory(reason);
        return category == kHttpErrAbandoned || category == kHttpErrDropped;
      },
      [](std::string_view, const HttpErrReasonStats& r) { return r.count; });
}

QueueItems TopQueuesByRejections(const FlatTable<HttpErrQueueStats>& queues, uint64_t n) {
  // Three categories are added up: 3, 2 and 1 give a score of 6. Queues with a sum of 0 are not
  // filtered out, unlike in the list by abandoned requests.
  return TopN(queues, n, All<HttpErrQueueStats>, [](std::string_view, const HttpErrQueueStats& q) {
    return q.byCategory[kHttpErrServiceUnavailable] + q.byCategory[kHttpErrAbandoned] +
           q.byCategory[kHttpErrTimeout];
  });
}

QueueItems TopQueuesByAbandoned(const FlatTable<HttpErrQueueStats>& queues, uint64_t n) {
  return TopN(
      queues, n,
      [](std::string_view, const HttpErrQueueStats& q) { return q.byCategory[kHttpErrAbandoned] > 0; },
      [](std::string_view, const HttpErrQueueStats& q) { return q.byCategory[kHttpErrAbandoned]; });
}

std::string_view StepHost(std::string_view key) {
  // The first '/' of the referring page, or the 0x1F that ends it.
  size_t end = 0;
  while (end < key.size() && key[end] != '/' && key[end] != 0x1F) ++end;
  // A key starting "example.com/a" gives "example.com", and so does "example.com" followed
  // directly by 0x1F; without that second stop the host would run on into the rest of the key. A
  // key with neither is returned whole. The result is a view into the key.
  return key.substr(0, end);
}

CountItems TopInternalSteps(const FlatTable<uint64_t>& navigation, const ReportContext& ctx, uint64_t n) {
  return TopSteps(navigation, ctx, n, true);
}

CountItems TopBrokenInboundLinks(const FlatTable<uint64_t>& notFoundSteps, const ReportContext& ctx,
                                 uint64_t n) {
  return TopSteps(notFoundSteps, ctx, n, false);
}

// Lists each entry, without a limit. Keys 8, 3 and 1 with counts 5, 5 and 9 come out as 1, 3, 8:
// the highest count first, then the smaller key.
std::vector<CountPair> KeyedCountList(const FlatTable<StatusComboStats>& statusCombos) {
  std::vector<CountPair> pairs;
  pairs.reserve(static_cast<size_t>(statusCombos.count()));
  for (const auto& entry : statusCombos) pairs.push_back({StatusKeyOf(entry.key), entry.payload.requests});
  std::sort(pairs.begin(), pairs.end(), CountPairLess);
  return pairs;
}

}  // namespace tarv
