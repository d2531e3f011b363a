/*
 * Checks the functions that pick, from the analysis tables, the endpoints, error reasons, queues
 * and clients a piece of advice may name, and the small sums and sorts beside them. Tables are
 * built in memory with just the counters a picker reads, and the names that come back are compared
 * in order. Many cases are about ties, which have to be settled by key so that a report does not
 * depend on the order in which entries were added.
 */
#include "report/advice/advice_candidates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "core/hash.h"
#include "logs/requests/recognition.h"
#include "report/context.h"
#include "tests/report/ranked_fixture.h"

namespace tarv {
namespace {

using test::Strings;
using Fill = std::function<void(EndpointStats&)>;

// Builds a table from key and fill pairs. The hash passed to FindOrAdd has to be that of the same
// key, and a key given twice would have its fill run on the same entry again.
FlatTable<EndpointStats> Endpoints(const std::vector<std::pair<std::string, Fill>>& entries) {
  FlatTable<EndpointStats> table;
  for (const auto& [key, fill] : entries) fill(table.FindOrAdd(HashBytes(key), key));
  return table;
}

using test::Names;
using test::Table;

// Sets the request count and the 5xx class together, as the failing-URL filter compares the two.
Fill ServerErrors(uint64_t errors, uint64_t requests) {
  return [=](EndpointStats& e) {
    e.requests = requests;
    e.classes[5] = errors;
  };
}

TEST(TopFailingUrls, AtLeastFiftyServerErrorsMakingATenthOfRequests) {
  struct Case {
    uint64_t errors, requests;
    bool candidate;
  };
  constexpr uint64_t kHalfOfAll = uint64_t{1} << 63;  // ten times it wraps to 0 in 64 bits
  // Both limits are inclusive: 50 of 500 is exactly a tenth and passes, 50 of 501 falls just
  // short, and 49 fails although it is nearly half. In the last case a test written as errors * 10
  // >= requests would compare 0 with 2^63 and lose the endpoint.
  const Case cases[] = {{49, 100, false}, {50, 500, true}, {50, 501, false},
                        {50, 50, true},   {0, 0, false},   {kHalfOfAll, kHalfOfAll, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(TopFailingUrls(Endpoints({{"/x", ServerErrors(c.errors, c.requests)}})).size(),
              c.candidate ? 1u : 0u)
        << c.errors << " of " << c.requests;
  }
}

TEST(TopFailingUrls, EveryCandidateComesBackMostErrorsFirst) {
  std::vector<std::pair<std::string, Fill>> entries;
  Strings want;
  for (int i = 0; i < 40; ++i) {  // more than any top list holds
    std::string url = "/u" + std::to_string(100 + i);
    // Errors fall from 1000 to 961 while the names rise, so the order of insertion is also the
    // wanted order.
    entries.emplace_back(url, ServerErrors(1000 - static_cast<uint64_t>(i), 1000));
    want.push_back(url);
  }
  // Enough errors but a share of just 0.005, so it must be missing from the result.
  entries.emplace_back("/rare", ServerErrors(50, 10000));
  EXPECT_EQ(Names(TopFailingUrls(Endpoints(entries))), want);
}

TEST(EndpointCandidates, EachPicksByItsOwnFilterAndNumber) {
  // code5xx is indexed by status minus 500: 504 is at 4 and 503 at 3. The class total includes
  // both, so a picker that used it instead of the 504 count would choose /503.
  auto gatewayTimeouts = [](uint32_t count504, uint32_t count503) {
    return Fill([=](EndpointStats& e) {
      e.code5xx[4] = count504;
      e.code5xx[3] = count503;
      e.classes[5] = count504 + count503;
    });
  };
  auto longest = [](uint32_t maxMs, uint64_t sum, uint32_t pathClass) {
    return Fill([=](EndpointStats& e) {
      e.maxTimeTaken = maxMs;
      e.timeTakenSum = sum;
      e.pathClass = pathClass;
    });
  };
  // The 10 extra requests were not answered with a 2xx, so an endpoint with a count2xx of 0 has
  // been requested but not served.
  auto served = [](uint64_t count2xx, uint32_t pathClass) {
    return Fill([=](EndpointStats& e) {
      e.classes[2] = count2xx;
      e.requests = count2xx + 10;
      e.pathClass = pathClass;
    });
  };
  struct Case {
    const char* member;
    Strings got, want;
  };
  // The long-request case shows a filter and a ranking on different fields. A longest time of
  // 60000 is needed, which drops /59999, and static and download paths are left out while the
  // admin path stays. The rest is ordered by summed time, not by the longest: /l6 leads with 600
  // although its maximum is the lowest allowed. Five are kept, so /l1 with 100 falls off. The
  // time-consuming case has no such path filter, and there the static /b wins.
  const Case cases[] = {
      {"TopGatewayTimeoutUrl: ties go to the first URL",
       Names(TopGatewayTimeoutUrl(Endpoints({{"/c", gatewayTimeouts(3, 0)},
                                             {"/a", gatewayTimeouts(3, 0)},
                                             {"/b", gatewayTimeouts(3, 0)},
                                             {"/503", gatewayTimeouts(2, 900)}}))),
       {"/a"}},
      {"TopGatewayTimeoutUrl: none without a 504",
       Names(TopGatewayTimeoutUrl(Endpoints({{"/503", gatewayTimeouts(0, 900)}}))),
       {}},
      {"TopLongRequestUrls",
       Names(TopLongRequestUrls(Endpoints({{"/59999", longest(59999, 900000000, 0)},
                                           {"/static", longest(90000, 900000000, kPathStatic)},
                                           {"/download", longest(90000, 900000000, kPathDownload)},
                                           {"/l1", longest(60000, 100, 0)},
                                           {"/l2", longest(60000, 200, kPathAdmin)},
                                           {"/l3", longest(70000, 300, 0)},
                                           {"/l4", longest(80000, 400, 0)},
                                           {"/l5", longest(90000, 500, 0)},
                                           {"/l6", longest(60000, 600, 0)}}))),
       {"/l6", "/l5", "/l4", "/l3", "/l2"}},
      {"TopTimeConsumingUrl",
       Names(TopTimeConsumingUrl(Endpoints(
           {{"/a", longest(0, 5, 0)}, {"/b", longest(0, 7, kPathStatic)}, {"/c", longest(0, 6, 0)}}))),
       {"/b"}},
      {"TopTimeConsumingUrl: an untimed endpoint still comes back",
       Names(TopTimeConsumingUrl(Endpoints({{"/b", longest(0, 0, 0)}, {"/a", longest(0, 0, 0)}}))),
       {"/a"}},
      {"TopServedSensitiveUrl",
       Names(TopServedSensitiveUrl(Endpoints({{"/.env", served(0, kPathSensitive)},
                                              {"/index", served(90, 0)},
                                              {"/.git/config", served(2, kPathSensitive)},
                                              {"/web.config", served(1, kPathSensitive | kPathStatic)}}))),
       {"/.git/config"}},
      {"TopServedSensitiveUrl: none when none was served",
       Names(TopServedSensitiveUrl(Endpoints({{"/.env", served(0, kPathSensitive)}}))),
       {}},
      {"TopServerErrorUrl",
       Names(TopServerErrorUrl(Endpoints({{"/a", ServerErrors(1, 5)}, {"/b", ServerErrors(4, 5)}}))),
       {"/b"}},
      {"TopServerErrorUrl: none without errors",
       Names(TopServerErrorUrl(Endpoints({{"/b", ServerErrors(0, 5)}, {"/a", ServerErrors(0, 1)}}))),
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.member;
}

TEST(HttpSysCandidates, ReasonsOnlyByTheirCategoryInTheReasonTable) {
  // Made_Up has the highest count and the latest minute, so it would win both picks if reasons
  // outside the table were let in.
  const FlatTable<HttpErrReasonStats> reasons = Table<HttpErrReasonStats>({
      {"QueueFull", {.count = 3, .lastMinute = 10}},
      {"appoffline", {.count = 5, .lastMinute = 20}},  // the table matches ignoring case
      {"Made_Up", {.count = 99, .lastMinute = 99}},    // in no category of the table
      {"Connection_Abandoned_By_AppPool", {.count = 50, .lastMinute = 30}},
      {"Connection_Abandoned_By_ReqQueue", {.count = 1, .lastMinute = 40}},
      {"Connection_Dropped", {.count = 70, .lastMinute = 90}},
  });
  EXPECT_EQ(Names(TopUnavailableReason(reasons)), Strings{"appoffline"});
  // The one seen last, not the most frequent; dropped is another category.
  EXPECT_EQ(Names(LatestAbandonReason(reasons)), Strings{"Connection_Abandoned_By_ReqQueue"});
  const FlatTable<HttpErrReasonStats> unknown = Table<HttpErrReasonStats>({{"Made_Up", {.count = 9}}});
  EXPECT_TRUE(TopUnavailableReason(unknown).empty());
  EXPECT_TRUE(LatestAbandonReason(unknown).empty());

  // The queue picks read the counter of one category each. poolR and poolB tie at 8 unavailable
  // lines and the name decides for poolB; for abandoned lines poolA has 3 against 2.
  HttpErrQueueStats refusing, abandoning, both;
  refusing.byCategory[kHttpErrServiceUnavailable] = 8;
  abandoning.byCategory[kHttpErrAbandoned] = 3;
  both.byCategory[kHttpErrServiceUnavailable] = 8;
  both.byCategory[kHttpErrAbandoned] = 2;
  const FlatTable<HttpErrQueueStats> queues =
      Table<HttpErrQueueStats>({{"poolR", refusing}, {"poolA", abandoning}, {"poolB", both}});
  EXPECT_EQ(Names(TopUnavailableQueue(queues)), Strings{"poolB"});
  EXPECT_EQ(Names(TopAbandoningQueue(queues)), Strings{"poolA"});
  EXPECT_TRUE(TopAbandoningQueue(Table<HttpErrQueueStats>({{"poolR", refusing}})).empty());

  const FlatTable<uint64_t> clients = Table<uint64_t>({{"10.0.0.9", 4}, {"10.0.0.10", 4}, {"10.0.0.1", 3}});
  EXPECT_EQ(Names(TopParseRejectionClient(clients)), Strings{"10.0.0.10"});
}

// Builds the table key of a status combination: the 64-bit status key as 8 bytes, lowest byte
// first. The shift fixes that order whatever the machine's own byte order is.
std::string ComboKey(int32_t status, int32_t substatus, int32_t win32) {
  const uint64_t key = StatusKey(status, substatus, win32);
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(key >> (8 * i));
  return bytes;
}

TEST(StatusTallies, GatewayTimeoutsAndClientDisconnectsAddToTheTotals) {
  const FlatTable<StatusComboStats> combos = Table<StatusComboStats>({
      {ComboKey(504, 0, 0), {.requests = 2, .timeTakenSum = 100, .timeTakenCount = 2}},
      {ComboKey(504, 1, 0), {.requests = 1, .timeTakenSum = 50, .timeTakenCount = 1}},
      {ComboKey(500, 0, 0), {.requests = 9, .timeTakenSum = 900, .timeTakenCount = 9}},
      {ComboKey(200, 0, 64), {.requests = 4, .timeTakenSum = 40, .timeTakenCount = 3}},
      {ComboKey(500, 0, 64), {.requests = 5, .timeTakenSum = 60, .timeTakenCount = 5}},
      {ComboKey(200, 0, 1236), {.requests = 7, .timeTakenSum = 70, .timeTakenCount = 7}},
      {ComboKey(200, -1, -1), {.requests = 8}},
  });
  // Both combinations of 504 count, whatever their substatus: 1 + 100 + 50 = 151 and 1 + 2 + 1 =
  // 4.
  uint64_t sum = 1, count = 1;  // the tallies add to what is there
  SumGatewayTimeoutTimes(combos, sum, count);
  EXPECT_EQ(sum, 151u);
  EXPECT_EQ(count, 4u);

  // Disconnects are chosen by win32 code 64 whatever the status: 4 + 5 requests, 40 + 60 time and
  // 3 + 5 timed requests. Code 1236 is not counted, nor is the combination whose win32 value is
  // -1.
  uint64_t requests = 0, timeSum = 0, timeCount = 0;
  SumClientDisconnects(combos, requests, timeSum, timeCount);
  EXPECT_EQ(requests, 9u);
  EXPECT_EQ(timeSum, 100u);
  EXPECT_EQ(timeCount, 8u);

  uint64_t links = 10;
  SumCounterTable(Table<uint64_t>({{"a", 3}, {"b", 4}}), links);
  EXPECT_EQ(links, 17u);
}

TEST(LongestStretch, TheFirstOfTheLongest) {
  // The second and third run both span 6 minutes from first to last, so the earlier one has to
  // win.
  const std::vector<MinuteRun> runs = {
      {.first = 10, .last = 13}, {.first = 20, .last = 26}, {.first = 40, .last = 46}};
  // The result is compared by address: it points into runs and is valid only as long as that
  // vector is.
  EXPECT_EQ(LongestStretch(runs), &runs[1]);
  EXPECT_EQ(LongestStretch({}), nullptr);
  const std::vector<MinuteRun> single = {{.first = 5, .last = 5}};
  EXPECT_EQ(LongestStretch(single), &single[0]);
}

TEST(TopFailureGroup, TheMostFailuresTheFirstKeyOnTies) {
  // The map is walked in key order, so poolA|web2 is met before poolB|web1, and an equal count
  // must not replace it.
  const std::map<std::string, uint64_t> groups = {{"poolB|web1", 4}, {"poolA|web2", 4}, {"poolC|web1", 2}};
  ASSERT_NE(TopFailureGroup(groups), nullptr);
  EXPECT_EQ(TopFailureGroup(groups)->first, "poolA|web2");
  EXPECT_EQ(TopFailureGroup({}), nullptr);
}

TEST(SortHourPairs, ByPercentileThenHour) {
  // The first number is the percentile and the second the hour, which decides among equal
  // percentiles.
  std::vector<std::pair<uint64_t, uint64_t>> pairs = {{288, 5}, {104, 9}, {288, 2}, {832, 0}, {104, 1}};
  SortHourPairs(pairs);
  EXPECT_EQ(pairs,
            (std::vector<std::pair<uint64_t, uint64_t>>{{104, 1}, {104, 9}, {288, 2}, {288, 5}, {832, 0}}));
  // With five pairs the middle index is 5 / 2 = 2. The second sort key makes this median pair the
  // same for a given set of pairs, whatever order they came in.
  EXPECT_EQ(pairs[pairs.size() / 2], (std::pair<uint64_t, uint64_t>{288, 2}));
}

}  // namespace
}  // namespace tarv
