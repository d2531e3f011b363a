/*
 * Checks the top lists of the report: which entries each one keeps, what it orders them by and
 * where it cuts. The first tests cover the shared rules through TopN, TopCounts and
 * TopReferrersByRequests: limits, ties, and agreement with a full sort. The later ones build small
 * tables or rows, run each list on them and hand the names to Check, which compares them with the
 * expected order. Many inputs are chosen so that ranking by a neighbouring field would give
 * another order. The results refer to the input, so tables, rows and stats must live until the
 * names are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/hash.h"
#include "logs/requests/recognition.h"
#include "report/top_lists/top_endpoints.h"
#include "report/top_lists/top_rows.h"
#include "report/top_lists/top_tables.h"
#include "tests/report/context_fixture.h"
#include "tests/report/ranked_fixture.h"

namespace tarv {
namespace {

using test::Strings;

using test::Names;
using test::Table;

// The lists return pointers to the caller's rows, and this overload reads through them, so the
// rows must still exist here.
Strings Names(const std::vector<const ClientRow*>& rows) {
  Strings names;
  for (const ClientRow* row : rows) names.emplace_back(row->address);
  return names;
}

Strings Names(const std::vector<const UserAgentRow*>& rows) {
  Strings names;
  for (const UserAgentRow* row : rows) names.emplace_back(row->agent);
  return names;
}

Strings Names(const std::vector<const ReferrerRow*>& rows) {
  Strings names;
  for (const ReferrerRow* row : rows) names.emplace_back(row->host);
  return names;
}

// Fixes the payload type, so that a test can pass a braced list without naming it; a template
// cannot deduce its type from braces.
FlatTable<uint64_t> Counts(const std::vector<std::pair<std::string, uint64_t>>& entries) {
  return Table(entries);
}

// Referrer rows over their own payloads; lives for the expression it is made in.
struct Referrers {
  explicit Referrers(const std::vector<std::pair<std::string, uint64_t>>& entries) {
    for (const auto& [host, requests] : entries) {
      hosts.push_back(host);
      stats.push_back(ReferrerStats{.requests = requests});
      // The reference is good until the next emplace_back, which may move the rows; it is used up
      // within this round.
      ReferrerRow& row = rows.emplace_back();
      row.host = hosts.back();
      row.stats = &stats.back();
    }
  }
  // Deques, because adding at the end leaves earlier elements where they are. The rows hold
  // pointers to the stats, which a growing vector would break. For the same reason a copy of this
  // struct would still point into the first one.
  std::deque<std::string> hosts;
  std::deque<ReferrerStats> stats;
  std::vector<ReferrerRow> rows;
};

TEST(TopN, NothingComesBackFromAnEmptyTableAFilterThatPassesNoneOrALimitOfZero) {
  auto all = [](std::string_view, uint64_t) { return true; };
  auto none = [](std::string_view, uint64_t) { return false; };
  auto count = [](std::string_view, uint64_t c) { return c; };
  // Two entries with counts above zero, so an empty result below comes from the filter or the
  // limit and not from the data.
  FlatTable<uint64_t> filled = Counts({{"a", 1}, {"b", 2}});
  EXPECT_TRUE(TopN(FlatTable<uint64_t>(), 25, all, count).empty());
  EXPECT_TRUE(TopN(filled, 25, none, count).empty());
  EXPECT_TRUE(TopN(filled, 0, all, count).empty());

  Referrers referrers({{"a.org", 1}});
  EXPECT_TRUE(TopReferrersByRequests({}, 25).empty());
  EXPECT_TRUE(TopReferrersByRequests(referrers.rows, 0).empty());
  EXPECT_TRUE(TopAgentsByAttacks({}, 25).empty());
}

TEST(TopN, EqualScoresGoByNameBytewiseTheShorterFirst) {
  // The input stands in exactly the reverse of the expected order, so a list that kept the input
  // order would fail.
  const std::vector<std::pair<std::string, uint64_t>> tied = {{"b", 1}, {"abcd", 1}, {"abc", 1}, {"ab", 1}};
  const Strings order = {"ab", "abc", "abcd", "b"};
  EXPECT_EQ(Names(TopCounts(Counts(tied), 25)), order);
  EXPECT_EQ(Names(TopReferrersByRequests(Referrers(tied).rows, 25)), order);
}

TEST(TopN, ExactlyNComeBackSortedAndOneMoreDropsTheLastRanked) {
  std::vector<std::pair<std::string, uint64_t>> entries = {{"a", 1}, {"c", 3}, {"b", 2}};
  EXPECT_EQ(Names(TopCounts(Counts(entries), 3)), (Strings{"c", "b", "a"}));
  EXPECT_EQ(Names(TopReferrersByRequests(Referrers(entries).rows, 3)), (Strings{"c", "b", "a"}));
  entries.insert(entries.begin(), {"aa", 1});  // ties with "a" and ranks after it
  // "a" and "aa" both have 1, so with three places "aa" is the one to go, even though it now
  // stands first in the input.
  EXPECT_EQ(Names(TopCounts(Counts(entries), 3)), (Strings{"c", "b", "a"}));
  EXPECT_EQ(Names(TopReferrersByRequests(Referrers(entries).rows, 3)), (Strings{"c", "b", "a"}));
  // With room for four it comes back, behind "a".
  EXPECT_EQ(Names(TopCounts(Counts(entries), 4)), (Strings{"c", "b", "a", "aa"}));
}

TEST(TopN, TheLargestCountRanksFirst) {
  // max / 2 + 1 is 2^63. Read as signed numbers it would be the lowest value and max would be -1,
  // which would put "one" first.
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(Names(TopCounts(Counts({{"one", 1}, {"max", max}, {"half", max / 2 + 1}}), 25)),
            (Strings{"max", "half", "one"}));
}

TEST(TopN, EqualsSortingEveryCandidateAndCutting) {
  // A fixed seed, so that a failing round can be run again with the same table.
  std::mt19937_64 random(11);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::pair<std::string, uint64_t>> entries;
    const size_t count = random() % 200;
    for (size_t i = 0; i < count; ++i) {
      // Few scores and names of varied length, so that names decide often.
      entries.emplace_back("/" + std::string(random() % 3, 'a') + std::to_string(i), random() % 5);
    }
    // The limit runs from 0 to 59 and the table size from 0 to 199, which allows for both cut and
    // uncut lists.
    const uint64_t n = random() % 60;
    std::vector<std::pair<std::string, uint64_t>> sorted;
    for (const auto& e : entries) {
      // Scores run from 0 to 4, and of these 3 alone leaves a remainder of 3, so this matches the
      // c != 3 passed to TopN below.
      if (e.second % 4 != 3) sorted.push_back(e);  // the filter: drop scores of 3
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      // The rule written out once more: higher score first, then NameRanksFirst on equal scores.
      return a.second != b.second ? a.second > b.second : NameRanksFirst(a.first, b.first);
    });
    Strings want;
    for (size_t i = 0; i < sorted.size() && i < n; ++i) want.push_back(sorted[i].first);
    const FlatTable<uint64_t> table = Counts(entries);
    auto got = TopN(
        table, n, [](std::string_view, uint64_t c) { return c != 3; },
        [](std::string_view, uint64_t c) { return c; });
    // ASSERT ends the test at the first round that differs, instead of reporting up to 300 of
    // them.
    ASSERT_EQ(Names(got), want) << "round " << round;
  }
}

// An endpoint described by the fields a member reads.
struct Ep {
  EndpointStats s;
  // The comma operator does the assignment and then returns the object, so calls can be chained in
  // one expression.
  Ep& Requests(uint64_t n) { return s.requests = n, *this; }
  Ep& Class(int c, uint64_t n) { return s.classes[c] = n, *this; }
  // Sets the whole field, so flags that belong together must be joined in one call; a second call
  // would drop the first flags.
  Ep& Path(uint32_t bits) { return s.pathClass = bits, *this; }
  // `count` timed requests in one minute-histogram bucket, taking `sum` ms.
  Ep& Timed(uint64_t sum, uint32_t count, int bucket) {
    // With the whole count in one bucket, every percentile falls there whatever the sum says. That
    // lets a case set the average and the percentile apart: a sum of 5000000 over 100 requests
    // averages 50000 ms even in the 9 ms bucket.
    s.timeTakenSum = sum;
    s.timeTakenCount = count;
    s.latency[static_cast<size_t>(bucket)] = count;
    return *this;
  }
  // Leaving out the second argument sets bytesIn to 0, also after an earlier call.
  Ep& Bytes(uint64_t out, uint64_t in = 0) { return s.bytesOut = out, s.bytesIn = in, *this; }
  Ep& NotModified(uint64_t n) { return s.count304 = n, *this; }
  // Slow disconnects are counted among the aborted requests too, so both fields get the number.
  Ep& SlowDisconnects(uint64_t n) { return s.aborted = n, s.abortedSlow = n, *this; }
  Ep& Method(int method, uint64_t n) { return s.methods[method] = n, *this; }
};

FlatTable<EndpointStats> Endpoints(const std::vector<std::pair<std::string, Ep>>& entries) {
  FlatTable<EndpointStats> table;
  // The stats are assigned to the entry found or added, so a key listed twice would keep the later
  // stats.
  for (const auto& [key, ep] : entries) table.FindOrAdd(HashBytes(key), key) = ep.s;
  return table;
}

// Positions in the latency array, not times. A higher position stands for a longer time, which the
// order of the slowest pages relies on.
constexpr int kBucket9Ms = 8, kBucket832Ms = 34, kBucket2304Ms = 40;

struct Case {
  const char* member;
  // Filled while the case list is built, so the lists have already run when Check starts.
  Strings got;
  Strings want;
};

void Check(const std::vector<Case>& cases) {
  // EXPECT goes on after a difference, and the member name tells which list it was.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.member;
}

// Where a minimum of 10 requests is passed, an endpoint with 9 is left out. TopSlowestPages also
// drops static files, downloads and untimed entries; its first two share a percentile, so the
// averages 20000 / 20 = 1000 and 9000 / 10 = 900 decide. TopTimeHogs and TopUrlsByBytes keep
// entries with a score of 0 at the end, while TopUrlsBySlowDisconnects and TopUploads drop them.
TEST(TopN, EndpointMembersKeepAndOrderByTheirOwnNumbers) {
  auto errors = [] {
    // /b has the most requests but no 5xx answers, so it leads by requests and is missing from the
    // 5xx list.
    return Endpoints({{"/a", Ep().Requests(3).Class(5, 3)},
                      {"/b", Ep().Requests(9).Class(4, 9)},
                      {"/c", Ep().Requests(7).Class(5, 7)}});
  };
  auto documents = [] {
    // The static file has the most requests, yet TopPages leaves it out; the download counts as a
    // page and as a download.
    return Endpoints({{"/a", Ep().Requests(5)},
                      {"/s.css", Ep().Requests(50).Path(kPathStatic)},
                      {"/d.zip", Ep().Requests(9).Path(kPathDownload)}});
  };
  // Largest responses divide by the answers other than 304: /b has 1000 / (10 - 8) = 500 bytes, /a
  // 1000 / 10 = 100, and /c has no such answer and drops out. Uploads also go by request: 3 for
  // /b, 2.5 for /a and 2.2 for /d, although /d has the largest total. Sensitive URLs compare
  // served copies first and requests second, so 3 requests put /backup.sql before /.env. Unusual
  // methods add up to 3 for /b and 2 for /a; GET, POST, HEAD and OPTIONS add nothing. An admin URL
  // stays in even when it is static too.
  Check({
      {"TopSlowestPages",  // the 95th percentile outweighs any average
       Names(TopSlowestPages(
           Endpoints({{"/p832avg900", Ep().Requests(10).Timed(9000, 10, kBucket832Ms)},
                      {"/p832avg1000", Ep().Requests(20).Timed(20000, 20, kBucket832Ms)},
                      {"/p9", Ep().Requests(100).Timed(5000000, 100, kBucket9Ms)},
                      {"/few", Ep().Requests(9).Timed(9 * 2304, 9, kBucket2304Ms)},
                      {"/untimed", Ep().Requests(50)},
                      {"/a.png", Ep().Requests(50).Timed(50 * 2304, 50, kBucket2304Ms).Path(kPathStatic)},
                      {"/a.zip", Ep().Requests(50).Timed(50 * 2304, 50, kBucket2304Ms).Path(kPathDownload)}}),
           10, 25)),
       {"/p832avg1000", "/p832avg900", "/p9"}},
      {"TopTimeHogs",
       Names(TopTimeHogs(Endpoints({{"/a", Ep().Timed(5, 1, 5)},
                                    {"/b", Ep().Timed(9, 1, 8)},
                                    {"/c", Ep().Requests(4)},
                                    {"/d", Ep().Timed(9, 1, 8)}}),
                         25)),
       {"/b", "/d", "/a", "/c"}},
      {"TopUrlsBySlowDisconnects",
       Names(TopUrlsBySlowDisconnects(
           Endpoints(
               {{"/a", Ep().SlowDisconnects(2)}, {"/b", Ep().Requests(5)}, {"/c", Ep().SlowDisconnects(3)}}),
           25)),
       {"/c", "/a"}},
      {"TopSlowThroughputUrls",  // static files stay in
       Names(TopSlowThroughputUrls(
           Endpoints({{"/slow", Ep().Requests(10).Timed(8000, 10, 33)},
                      {"/fast", Ep().Requests(20).Timed(2000, 20, 20)},
                      {"/only304", Ep().Requests(10).NotModified(10).Timed(99999, 10, 40)},
                      {"/untimed", Ep().Requests(30)},
                      {"/few", Ep().Requests(9).Timed(45000, 9, 40)},
                      {"/big.png", Ep().Requests(10).Timed(5000, 10, 30).Path(kPathStatic)}}),
           10, 25)),
       {"/slow", "/big.png", "/fast"}},
      {"TopUrlsBy5xx", Names(TopUrlsBy5xx(errors(), 25)), {"/c", "/a"}},
      {"TopUrlsBy4xx", Names(TopUrlsBy4xx(errors(), 25)), {"/b"}},
      {"TopEndpointsByRequests", Names(TopEndpointsByRequests(errors(), 2)), {"/b", "/c"}},
      {"TopPages", Names(TopPages(documents(), 25)), {"/d.zip", "/a"}},
      {"TopDownloads", Names(TopDownloads(documents(), 25)), {"/d.zip"}},
      {"TopLargestResponses",  // whole bytes per answer: /d's 100.7 ties with /a's 100
       Names(TopLargestResponses(Endpoints({{"/a", Ep().Requests(10).Bytes(1000)},
                                            {"/b", Ep().Requests(10).NotModified(8).Bytes(1000)},
                                            {"/c", Ep().Requests(4).NotModified(4)},
                                            {"/d", Ep().Requests(3).Bytes(302)}}),
                                 25)),
       {"/b", "/a", "/d"}},
      {"TopUploads",
       Names(TopUploads(Endpoints({{"/a", Ep().Requests(4).Bytes(0, 10)},
                                   {"/b", Ep().Requests(1).Bytes(0, 3)},
                                   {"/c", Ep().Requests(9).Bytes(900)},
                                   {"/d", Ep().Requests(5).Bytes(0, 11)}}),
                        25)),
       {"/b", "/a", "/d"}},
      {"TopUrlsByBytes",
       Names(TopUrlsByBytes(
           Endpoints({{"/a", Ep().Bytes(5)}, {"/b", Ep().Bytes(50)}, {"/c", Ep().Requests(1).Bytes(0, 80)}}),
           25)),
       {"/b", "/a", "/c"}},
      {"TopSensitiveUrls",  // one served copy outweighs any number of refusals
       Names(TopSensitiveUrls(
           Endpoints({{"/.env", Ep().Requests(1).Class(2, 1).Path(kPathSensitive)},
                      {"/web.config", Ep().Requests(999999).Class(4, 999999).Path(kPathSensitive)},
                      {"/backup.sql", Ep().Requests(3).Class(2, 1).Path(kPathSensitive)},
                      {"/index", Ep().Requests(5000).Class(2, 5000)}}),
           25)),
       {"/backup.sql", "/.env", "/web.config"}},
      {"TopUrlsByUnusualMethods",
       Names(TopUrlsByUnusualMethods(Endpoints({{"/a", Ep().Method(kMethodPut, 1).Method(kMethodDelete, 1)},
                                                {"/b", Ep().Method(kMethodPatch, 1).Method(kMethodOther, 2)},
                                                {"/c", Ep().Method(kMethodGet, 10)
                                                           .Method(kMethodPost, 10)
                                                           .Method(kMethodHead, 10)
                                                           .Method(kMethodOptions, 10)}}),
                                     25)),
       {"/b", "/a"}},
      {"TopAdminUrls",
       Names(TopAdminUrls(Endpoints({{"/admin", Ep().Requests(3).Path(kPathAdmin)},
                                     {"/wp-admin", Ep().Requests(1).Path(kPathAdmin | kPathStatic)},
                                     {"/x", Ep().Requests(10).Path(kPathLogin)}}),
                          25)),
       {"/admin", "/wp-admin"}},
  });
}

TEST(TopN, TableMembersKeepAndOrderByTheirOwnNumbers) {
  auto users = [] {
    // bob has more requests but no 401 answers, so he leads one list and is missing from the
    // other.
    return Table<UserStats>({{"alice", {.requests = 5, .unauthorized = 4}}, {"bob", {.requests = 9}}});
  };
  auto fileTypes = [] {
    // Requests and bytes point in opposite directions, so mixing up the two lists would show.
    return Table<FileTypeStats>(
        {{".png", {.requests = 9, .bytesOut = 1}}, {".zip", {.requests = 1, .bytesOut = 900}}});
  };
  auto reasons = [] {
    // Two reasons share the count 5 to bring the name into play. Connection_Dropped, client_reset
    // and Connection_Abandoned_By_AppPool make up the list of drop reasons; the other three must
    // stay out of it, whatever their counts.
    return Table<HttpErrReasonStats>({{"QueueFull", {.count = 3}},
                                      {"Connection_Dropped", {.count = 5}},
                                      {"Made_Up", {.count = 4}},
                                      {"Timer_AppPool", {.count = 5}},
                                      {"client_reset", {.count = 2}},
                                      {"Connection_Abandoned_By_AppPool", {.count = 1}}});
  };
  auto queues = [] {
    HttpErrQueueStats a, b, c;
    a.byCategory[kHttpErrServiceUnavailable] = 1;
    a.byCategory[kHttpErrAbandoned] = 1;
    a.byCategory[kHttpErrTimeout] = 1;
    // These ten must not lift the rank: with them poolA would pass poolB, which has 4.
    a.byCategory[kHttpErrDropped] = 10;
    b.byCategory[kHttpErrServiceUnavailable] = 4;
    // Parse errors do not count for the rank either, or 9 would put poolC first. It is expected
    // last, so a queue with nothing else still stays in the list.
    c.byCategory[kHttpErrParse] = 9;
    return Table<HttpErrQueueStats>({{"poolA", a}, {"poolB", b}, {"poolC", c}});
  };
  // TopCounts keeps "c" with a count of 0. TopByFirstCount goes by requests for both kinds of
  // stats: 5 requests from 1 client rank before 3 from 9, and 7 attacks in one category value
  // before 2 with a larger one. TopUsersBy401 and TopQueuesByAbandoned drop entries that have none
  // of what they count.
  Check({
      {"TopCounts",
       Names(TopCounts(Counts({{"b", 2}, {"a", 2}, {"c", 0}, {"d", 5}}), 25)),
       {"d", "a", "b", "c"}},
      {"TopGroupsByRequests",
       Names(TopGroupsByRequests(
           Table<GroupStats>(
               {{"web2", {.requests = 10}}, {"web1", {.requests = 10}}, {"web3", {.requests = 30}}}),
           25)),
       {"web3", "web1", "web2"}},
      {"TopSitesByBytes",
       Names(TopSitesByBytes(Table<GroupStats>({{"s1", {.requests = 100, .bytesOut = 5}},
                                                {"s2", {.requests = 1, .bytesOut = 50}}}),
                             25)),
       {"s2", "s1"}},
      {"TopByFirstCount subnets",
       Names(TopByFirstCount(Table<SubnetStats>({{"10.0.0.0/24", {.requests = 5, .clients = 1}},
                                                 {"10.0.1.0/24", {.requests = 3, .clients = 9}}}),
                             25)),
       {"10.0.0.0/24", "10.0.1.0/24"}},
      {"TopByFirstCount attacks",
       Names(TopByFirstCount(Table<AttackStats>({{"/x", {.requests = 2, .categories = 15}},
                                                 {"/y", {.requests = 7, .categories = 1}}}),
                             25)),
       {"/y", "/x"}},
      {"TopUsersByRequests", Names(TopUsersByRequests(users(), 25)), {"bob", "alice"}},
      {"TopUsersBy401", Names(TopUsersBy401(users(), 25)), {"alice"}},
      {"TopFileTypes", Names(TopFileTypes(fileTypes(), 25)), {".png", ".zip"}},
      {"TopFileTypesByBytes", Names(TopFileTypesByBytes(fileTypes(), 25)), {".zip", ".png"}},
      {"TopRejectionReasons",
       Names(TopRejectionReasons(reasons())),
       {"Connection_Dropped", "Timer_AppPool", "Made_Up", "QueueFull", "client_reset",
        "Connection_Abandoned_By_AppPool"}},
      {"TopDropReasons",
       Names(TopDropReasons(reasons())),
       {"Connection_Dropped", "client_reset", "Connection_Abandoned_By_AppPool"}},
      {"TopQueuesByRejections", Names(TopQueuesByRejections(queues(), 25)), {"poolB", "poolA", "poolC"}},
      {"TopQueuesByAbandoned", Names(TopQueuesByAbandoned(queues(), 25)), {"poolA"}},
  });
}

TEST(TopN, StepsSplitByWhetherTheyStartOnAnOwnHost) {
  Analysis analysis;
  test::Prepared p(analysis, nullptr, nullptr, {}, false);
  // Each key is a source, the separator \x1F and a target path. A hex escape takes in every hex
  // digit that follows, so the slash after it matters: a target starting with a letter such as b
  // would become part of the escape.
  const FlatTable<uint64_t> steps = Counts({{"example.com/a\x1F/b", 2},
                                            {"WWW.Example.com:8080/x\x1F/y", 5},
                                            {"other.org/p\x1F/q", 9},
                                            {"example.com\x1F/c", 1},
                                            {"example.com.evil.org/\x1F/d", 4}});
  const Strings own = {"WWW.Example.com:8080/x\x1F/y", "example.com/a\x1F/b", "example.com\x1F/c"};
  const Strings elsewhere = {"other.org/p\x1F/q", "example.com.evil.org/\x1F/d"};
  // By count: 9, 5, 4, 2 and 1.
  const Strings all = {"other.org/p\x1F/q", "WWW.Example.com:8080/x\x1F/y", "example.com.evil.org/\x1F/d",
                       "example.com/a\x1F/b", "example.com\x1F/c"};
  EXPECT_TRUE(TopInternalSteps(steps, p.ctx, 25).empty());  // no own hosts known: every step is inbound
  EXPECT_EQ(Names(TopBrokenInboundLinks(steps, p.ctx, 25)), all);
  // The context is changed between the calls, so the lines above must run first; from here on the
  // same five steps split into three and two.
  p.ctx.ownHosts = {"example.com"};
  EXPECT_EQ(Names(TopInternalSteps(steps, p.ctx, 25)), own);
  EXPECT_EQ(Names(TopBrokenInboundLinks(steps, p.ctx, 25)), elsewhere);
}

TEST(TopN, RowMembersKeepAndOrderByTheirOwnNumbers) {
  struct Client {
    std::string address;
    ClientStats stats;
    bool hasRisk;
    uint32_t attackHits;
  };
  // Clients 1 and 3 tie on bytes. The last one has 4294967295 + 1 errors, which would wrap to 0 in
  // 32 bits and drop it from the list by errors instead of putting it first.
  const std::vector<Client> clients = {
      {"10.0.0.1", {.requests = 5, .bytesOut = 100, .clientErrors = 1, .serverErrors = 1}, true, 0},
      {"10.0.0.2", {.requests = 9, .bytesOut = 50}, false, 0},
      {"10.0.0.3", {.requests = 1, .bytesOut = 100, .clientErrors = 3}, true, 4},
      {"10.0.0.4", {.requests = 1}, true, 1},
      // More errors than fit in 32 bits together.
      {"10.0.0.5", {.requests = 0, .clientErrors = 0xFFFFFFFF, .serverErrors = 1}, false, 0},
  };
  // A deque, since the rows keep pointers to its elements while more are added.
  std::deque<ClientRisk> risks;
  std::vector<ClientRow> clientRows;
  for (const Client& c : clients) {
    // Clients without a risk entry keep a null pointer here, so the lists, TopClientsByAttacks
    // above all, have to cope with it.
    const ClientRisk* risk = nullptr;
    if (c.hasRisk) risk = &risks.emplace_back(ClientRisk{.attackHits = c.attackHits});
    ClientRow& row = clientRows.emplace_back();
    row.address = c.address;
    // Points into clients, which is const and outlives the rows.
    row.stats = &c.stats;
    row.risk = risk;
  }

  struct Agent {
    std::string text;
    UserAgentStats stats;
    UserAgentKind kind;
    bool tooShort;
  };
  // The four differ in kind and length: a scanner with a long name, a short tool, a browser and a
  // short scanner. The browser has the most requests, so it would lead the suspicious list if it
  // got in.
  const std::vector<Agent> agents = {
      {"sqlmap/1.0 (https://sqlmap.org)",
       {.requests = 2, .clientErrors = 2, .attackHits = 5},
       UserAgentKind::Scanner,
       false},
      {"curl", {.requests = 3}, UserAgentKind::Tool, true},
      {"Mozilla/5.0 (Windows NT 10.0)", {.requests = 100, .serverErrors = 1}, UserAgentKind::Browser, false},
      {"Nikto", {.requests = 1}, UserAgentKind::Scanner, true},
  };
  std::vector<UserAgentRow> agentRows;
  for (const Agent& a : agents) {
    UserAgentRow& row = agentRows.emplace_back();
    row.agent = a.text;
    row.stats = &a.stats;
    // The class is set by hand, so the test does not depend on how an agent text is recognised.
    row.cls.kind = a.kind;
    row.cls.tooShort = a.tooShort;
  }

  Check({
      {"TopClientsByErrors", Names(TopClientsByErrors(clientRows, 25)), {"10.0.0.5", "10.0.0.3", "10.0.0.1"}},
      {"TopClientsByRequests",
       Names(TopClientsByRequests(clientRows, 25)),
       {"10.0.0.2", "10.0.0.1", "10.0.0.3", "10.0.0.4", "10.0.0.5"}},
      {"TopClientsByBytes", Names(TopClientsByBytes(clientRows, 3)), {"10.0.0.1", "10.0.0.3", "10.0.0.2"}},
      {"TopClientsByAttacks", Names(TopClientsByAttacks(clientRows, 25)), {"10.0.0.3", "10.0.0.4"}},
      {"TopAgentsByErrors",
       Names(TopAgentsByErrors(agentRows, 25)),
       {"sqlmap/1.0 (https://sqlmap.org)", "Mozilla/5.0 (Windows NT 10.0)"}},
      {"TopAgentsByAttacks", Names(TopAgentsByAttacks(agentRows, 25)), {"sqlmap/1.0 (https://sqlmap.org)"}},
      {"TopSuspiciousAgents",
       Names(TopSuspiciousAgents(agentRows, 25)),
       {"curl", "sqlmap/1.0 (https://sqlmap.org)", "Nikto"}},
      {"TopReferrersByRequests",
       Names(TopReferrersByRequests(Referrers({{"b.org", 5}, {"a.org", 5}, {"c.org", 0}}).rows, 25)),
       {"a.org", "b.org", "c.org"}},
  });
}

TEST(KeyedCountList, EveryCombinationByRequestsThenPackedStatus) {
  // Builds the table key for a status combination: the packed number as 8 raw bytes, lowest byte
  // first. The order matters, because KeyedCountList has to get the same number back from these
  // bytes.
  auto combo = [](int32_t status, int32_t substatus, int32_t win32) {
    const uint64_t key = StatusKey(status, substatus, win32);
    std::string bytes(8, '\0');
    // The shift brings byte i to the bottom and the cast keeps just that byte.
    for (int i = 0; i < 8; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(key >> (8 * i));
    return bytes;
  };
  FlatTable<StatusComboStats> combos = Table<StatusComboStats>({{combo(500, 0, 0), {.requests = 3}},
                                                                {combo(404, -1, -1), {.requests = 7}},
                                                                {combo(200, 0, 0), {.requests = 3}},
                                                                {combo(200, -1, -1), {.requests = 3}}});
  std::vector<CountPair> list = KeyedCountList(combos);
  std::vector<std::pair<uint64_t, uint64_t>> got;
  // Copied into std::pair, which brings the comparison and the printing that EXPECT_EQ uses.
  for (const CountPair& pair : list) got.emplace_back(pair.key, pair.count);
  // Three combinations tie on 3 requests and go by the packed number. Status weighs most, so both
  // 200 entries come before 500, and -1 packs lower than 0, which puts (200, -1, -1) before (200,
  // 0, 0).
  EXPECT_EQ(got, (std::vector<std::pair<uint64_t, uint64_t>>{{StatusKey(404, -1, -1), 7},
                                                             {StatusKey(200, -1, -1), 3},
                                                             {StatusKey(200, 0, 0), 3},
                                                             {StatusKey(500, 0, 0), 3}}));
  EXPECT_TRUE(KeyedCountList(FlatTable<StatusComboStats>()).empty());
}

}  // namespace
}  // namespace tarv
