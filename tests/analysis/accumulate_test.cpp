/*
 * Checks that AddRecord turns log records into the totals, day series, keyed tables and sketches
 * of an Analysis. The fixture's Add builds a record from a few fields and counts it; the test then
 * reads the counters back. Fields left out take defaults that the expected values rest on: 31
 * January 2026 at 10:00:00, status 200 and GET. The order of the Add calls matters, since the
 * analysis carries state from one record to the next, such as the last time, the last keys and a
 * client's open minute. Some results are complete only after FlushFieldPresence or FinishAnalysis.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "core/civil.h"
#include "core/hash.h"
#include "logs/query/query.h"
#include "logs/requests/recognition.h"
#include "tests/analysis/record_builder.h"

namespace tarv {
namespace {

using test::RecordFields;
using test::RecordStore;

// The payload of a text key, or null.
template <typename Payload>
const Payload* Find(const FlatTable<Payload>& table, std::string_view key) {
  // Compares key bytes entry by entry and never uses the hash, so an entry stored under a wrong
  // hash is still found and its hash can be checked on its own.
  for (const auto& entry : table) {
    if (entry.key == key) return &entry.payload;
  }
  return nullptr;
}

// For tables whose payload is a plain number. A missing key reads as 0, so an expected 0 also
// holds when the key was never added.
template <typename Payload>
uint64_t Count(const FlatTable<Payload>& table, std::string_view key) {
  const Payload* p = Find(table, key);
  return p == nullptr ? 0 : *p;
}

// GoogleTest builds a new fixture for each test, so a test starts from an untouched analysis, and
// the records within it share the caches and running state in the order they are added.
class Accumulate : public ::testing::Test {
 protected:
  void Add(RecordFields wanted) { AddRecord(a, store.Make(std::move(wanted))); }

  Analysis a;
  RecordStore store;
};

TEST_F(Accumulate, NewAnalysis) {
  EXPECT_EQ(a.since, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(a.until, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(a.statusCounts.size(), 1000u);
  EXPECT_EQ(a.responseTimes.size(), 896u);
  EXPECT_TRUE(a.days.empty());
  EXPECT_EQ(a.lines, 0u);
  // All bits set stands for no date yet, and likewise for no key held in nodeCache. Port -1 does
  // the same, as no real port is negative.
  EXPECT_EQ(a.dayDate, 0xFFFFFFFFu);
  EXPECT_EQ(a.lastTime, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(a.nodeCache.length, 0xFFFFFFFFu);
  EXPECT_EQ(a.portCache.port, -1);
  EXPECT_EQ(a.endpoints.SlotCount(), 64u);
}

TEST_F(Accumulate, TotalsAndDaySeries) {
  Add({.time = 3723,
       .status = 503,
       .method = kMethodPost,
       .timeTaken = 1500,
       .bytesSent = 1000,
       .bytesReceived = 300,
       .stem = "/a"});
  Add({.time = 3723, .status = 200, .timeTaken = 3, .bytesSent = 20});
  Add({.date = 20260201, .time = 0, .status = 404});

  EXPECT_EQ(a.lines, 3u);
  EXPECT_EQ(a.statusCounts[503], 1u);
  EXPECT_EQ(a.statusCounts[404], 1u);
  EXPECT_EQ(a.methodCounts[kMethodPost], 1u);
  EXPECT_EQ(a.methodCounts[kMethodGet], 2u);
  EXPECT_EQ(a.timeTakenSum, 1503u);
  // The third record has no time taken, so it adds to the lines but not to this count, which keeps
  // a missing value apart from a measured 0.
  EXPECT_EQ(a.timeTakenCount, 2u);
  EXPECT_EQ(a.bytesOutSum, 1020u);
  EXPECT_EQ(a.bytesOutCount, 2u);
  EXPECT_EQ(a.bytesInSum, 300u);
  EXPECT_EQ(a.bytesInCount, 1u);
  EXPECT_EQ(a.responseTimes[ResponseTimeBucket(1500)], 1u);
  EXPECT_EQ(a.responseTimes[3], 1u);

  ASSERT_EQ(a.days.size(), 2u);
  const DayStats& d = a.days[0];
  EXPECT_EQ(d.date, 20260131u);
  // Second 3723 is in minute 62. Each minute has six slots, picked by the first digit of the
  // status: 62 * 6 + 5 = 377 for the 503 and 374 for the 200.
  EXPECT_EQ(d.statusMinutes[62 * 6 + 5], 1u);
  EXPECT_EQ(d.statusMinutes[62 * 6 + 2], 1u);
  EXPECT_EQ(d.requestsPerSecond[3723], 2u);
  EXPECT_EQ(d.bytesOutMinutes[62], 1020u);
  EXPECT_EQ(d.bytesInMinutes[62], 300u);
  EXPECT_EQ(d.latencyMinutes[62][MinuteBucket(1500)], 1u);
  EXPECT_EQ(d.latencyMinutes[62][3], 1u);
  // 1500 ms: started 2 s earlier.
  EXPECT_EQ(d.concurrencyDeltas[3721], 1);
  EXPECT_EQ(d.concurrencyDeltas[3722], 1);  // 3 ms: one second
  // Both requests end after second 3723. Summing the deltas gives the requests in progress: 1 at
  // 3721, 2 at 3722 and 3723, and 0 from 3724 on.
  EXPECT_EQ(d.concurrencyDeltas[3724], -2);
  EXPECT_EQ(a.days[1].date, 20260201u);
  EXPECT_EQ(a.days[1].statusMinutes[4], 1u);
}

TEST_F(Accumulate, ConcurrencyStartsNoEarlierThanMidnight) {
  // Nine seconds back from second 5 would be -4, so the start is held at 0. The request still ends
  // after its own second, at 6.
  Add({.time = 5, .timeTaken = 9000});
  // A request of 0 ms still fills its own second: +1 at 10 and -1 at 11.
  Add({.time = 10, .timeTaken = 0});
  const DayStats& d = a.days[0];
  EXPECT_EQ(d.concurrencyDeltas[0], 1);
  EXPECT_EQ(d.concurrencyDeltas[6], -1);
  EXPECT_EQ(d.concurrencyDeltas[10], 1);
  EXPECT_EQ(d.concurrencyDeltas[11], -1);
  // The last second of a day ends in the extra element.
  Add({.time = 86399});
  // Index 86400 lies one past the last second, so the series needs 86401 elements. This record has
  // no time taken and still counts as in progress for one second.
  EXPECT_EQ(d.concurrencyDeltas[86400], -1);
}

TEST_F(Accumulate, TimeWindow) {
  int64_t day = DaysFromCivil(2026, 1, 31) * 86400;
  a.since = day + 100;
  a.until = day + 200;
  // Both ends belong to the window: 99 and 201 are refused, while 100, 150 and 200 are counted.
  for (int32_t t : {99, 100, 150, 200, 201}) Add({.time = t});
  EXPECT_EQ(a.outsideWindow, 2u);
  EXPECT_EQ(a.lines, 3u);
  EXPECT_EQ(a.days[0].requestsPerSecond[100] + a.days[0].requestsPerSecond[200], 2u);
}

// The day kept from record to record never lets a garbage date pass for the
// real one before it, nor the day number of one date serve another.
TEST_F(Accumulate, CountedTimeThroughAKeptDay) {
  const int64_t jan31 = DaysFromCivil(2026, 1, 31) * 86400;
  const int64_t feb1 = DaysFromCivil(2026, 2, 1) * 86400;
  a.until = feb1 + 100;
  struct Case {
    int32_t date;
    int32_t time;
    bool counted;
    int64_t t;
  };
  // The window ends at second 100 of 1 February, which is why 101 is refused although its date is
  // real.
  const Case cases[] = {
      {0, 5, false, 0},  // before any real date, as the day holds none
      {20260131, 10, true, jan31 + 10},  {20260230, 10, false, 0},         {20260131, 20, true, jan31 + 20},
      {20260201, 100, true, feb1 + 100}, {20260201, 101, false, 0},        {0, 5, false, 0},
      {20260131, 86400, false, 0},       {20260131, 86399, true, jan31 + 86399},
  };
  // One kept day serves all the cases, so their order is part of the test: 20260230 comes right
  // after a real date, and the next case returns to that date.
  CountedDay day;
  for (const Case& c : cases) {
    const LogRecord r = store.Make({.date = c.date, .time = c.time});
    int64_t t = 0;
    EXPECT_EQ(CountedTime(a, r, day, t), c.counted) << c.date << " " << c.time;
    if (c.counted) {
      // For a refused record the time is left unchecked, so only the result tells whether it means
      // anything.
      EXPECT_EQ(t, c.t) << c.date << " " << c.time;
    }
  }
}

TEST_F(Accumulate, SearchModeOnlyMatchesAndCollects) {
  Query query;
  std::string error;
  ASSERT_TRUE(ParseQuery("status:5xx", query, error)) << error;
  // The analysis holds only a pointer, so the query must outlive the Add calls.
  a.search = &query;
  // The limit bounds the hits that are kept, not the matches that are counted: the 503 and the 500
  // inside the window both match, and only the 503 is kept.
  a.searchLimit = 1;
  a.keepLineText = 1;
  int64_t day = DaysFromCivil(2026, 1, 31) * 86400;
  a.since = day + 100;
  Add({.time = 50, .status = 500});  // outside the window
  Add({.time = 200, .status = 503, .stem = "/a", .clientIp = "1.1.1.1", .lineNumber = 40});
  Add({.time = 201, .status = 500, .stem = "/b"});
  Add({.time = 202, .status = 200, .stem = "/c"});
  EXPECT_EQ(a.outsideWindow, 1u);
  EXPECT_EQ(a.lines, 3u);
  EXPECT_EQ(a.searchMatches, 2u);
  ASSERT_EQ(a.searchHits.size(), 1u);
  EXPECT_EQ(a.searchHits[0].lineNumber, 40u);
  EXPECT_EQ(a.lineTexts.size(), 1u);
  EXPECT_EQ(a.lineSchemas.size(), 1u);
  // Nothing else is counted.
  EXPECT_TRUE(a.days.empty());
  EXPECT_EQ(a.statusCounts[503], 0u);
  EXPECT_EQ(a.endpoints.count() + a.clients.count(), 0u);
  EXPECT_EQ(a.presencePending, 0u);
  EXPECT_TRUE(a.samples.empty());
}

TEST_F(Accumulate, OutOfOrder) {
  Add({.time = 1000});
  Add({.time = 940});  // 60 s older: in order
  Add({.time = 1001});
  Add({.time = 940});  // 61 s older
  // 900 lies 101 s behind 1001 but only 40 s behind the 940 just before it, so it is in order. The
  // reference is the previous record, not the latest time seen.
  Add({.time = 900});  // compared with the late line before it
  EXPECT_EQ(a.outOfOrder, 1u);
  // Across midnight, times compare as Unix times.
  Add({.date = 20260201, .time = 10});
  Add({.time = 86349});  // 61 s before, on the day before
  EXPECT_EQ(a.outOfOrder, 2u);
}

TEST_F(Accumulate, GarbageIsABadLineNeverADay) {
  // Among these are month 13, 30 February, 29 February of a common year, a date before 1970 and
  // numbers with seven or nine digits.
  for (int32_t date : {0, -1, 20261301, 20260230, 20250229, 19691231, 2026013, 100000101, -20260131}) {
    Add({.date = date});
  }
  Add({.time = 86400});
  // statusCounts has 1000 elements, 0 to 999, so a status of 1000 would index past its end.
  Add({.status = 1000});
  Add({.method = 8});
  // Nine dates and three other faults make 12. Bad lines are part of lines, and they must be
  // turned away before a day is opened for them.
  EXPECT_EQ(a.lines, 12u);
  EXPECT_EQ(a.badLines, 12u);
  EXPECT_TRUE(a.days.empty());
  EXPECT_EQ(a.endpoints.count(), 0u);
  Add({.date = 20240229});  // a leap day is a real date
  EXPECT_EQ(a.days.size(), 1u);
}

TEST_F(Accumulate, FieldPresenceRuns) {
  Add({.stem = "/a"});
  Add({.stem = "/b"});
  Add({.stem = "/c", .userAgent = "x"});
  // Counts may still be pending, so they are flushed before being read. The first two records have
  // the same fields and the third adds a user agent, so the stem gets 2 + 1 = 3.
  FlushFieldPresence(a);
  EXPECT_EQ(a.fieldCounts[kFieldDate], 3u);
  EXPECT_EQ(a.fieldCounts[kFieldUriStem], 3u);
  EXPECT_EQ(a.fieldCounts[kFieldUserAgent], 1u);
  EXPECT_EQ(a.fieldCounts[kFieldReferer], 0u);
  EXPECT_EQ(a.presencePending, 0u);
}

TEST_F(Accumulate, StatusCombos) {
  // Each part after the status is stored plus one, so an absent value (-1) becomes 0 and stays
  // apart from a real 0: 19 becomes 20 and 64 becomes 65.
  EXPECT_EQ(StatusKey(404, -1, -1), uint64_t{404} << 48);
  EXPECT_EQ(StatusKey(500, 19, 64), (uint64_t{500} << 48) | (uint64_t{20} << 32) | 65);
  Add({.status = 500, .substatus = 19, .win32 = 64, .timeTaken = 10});
  Add({.status = 500, .substatus = 19, .win32 = 64});
  ASSERT_EQ(a.statusCombos.count(), 1u);
  for (const auto& e : a.statusCombos) {
    uint64_t key = StatusKey(500, 19, 64);
    EXPECT_EQ(e.hash, Fmix64(key));
    // The key is the number's eight raw bytes, while the hash comes from mixing the number itself.
    EXPECT_EQ(e.key, std::string_view(reinterpret_cast<const char*>(&key), 8));
    EXPECT_EQ(e.payload.requests, 2u);
    EXPECT_EQ(e.payload.timeTakenSum, 10u);
    EXPECT_EQ(e.payload.timeTakenCount, 1u);
  }
}

TEST_F(Accumulate, StatusCombosInTurnAreCountedApart) {
  const RecordFields combos[] = {{.status = 200}, {.status = 200, .substatus = 0, .win32 = 0},
                                 {.status = 404, .substatus = 0, .win32 = 2}, {.status = 404, .substatus = 0},
                                 {.status = 500, .substatus = 19, .win32 = 64}};
  // No two neighbours are equal, even from one round to the next, so a combo remembered from the
  // last record never fits the next one.
  for (int round = 0; round < 3; ++round) {
    for (const RecordFields& combo : combos) Add(combo);
  }
  ASSERT_EQ(a.statusCombos.count(), std::size(combos));
  for (const RecordFields& combo : combos) {
    const uint64_t key = StatusKey(combo.status, combo.substatus, combo.win32);
    const StatusComboStats* s = Find(a.statusCombos, std::string_view(reinterpret_cast<const char*>(&key), 8));
    ASSERT_NE(s, nullptr) << combo.status;
    EXPECT_EQ(s->requests, 3u) << combo.status;
  }
}

TEST_F(Accumulate, Clients) {
  // A forwarded address stands for the client; the proxy's does not count.
  Add({.time = 60,
       .status = 404,
       .bytesSent = 10,
       .clientIp = "10.0.0.1",
       .forwardedFor = "+203.0.113.9,+10.0.0.1"});
  // This is the same client as above, so the plus sign before an address is not part of its key.
  Add({.time = 61, .status = 500, .clientIp = "10.0.0.1", .forwardedFor = "203.0.113.9"});
  Add({.time = 180, .clientIp = "10.0.0.1", .forwardedFor = "203.0.113.9"});
  Add({.time = 181, .clientIp = "10.0.0.2"});
  ASSERT_EQ(a.clients.count(), 2u);
  const ClientStats* c = Find(a.clients, "203.0.113.9");
  ASSERT_NE(c, nullptr);
  uint32_t minute = static_cast<uint32_t>(DaysFromCivil(2026, 1, 31) * 1440);
  EXPECT_EQ(c->requests, 3u);
  EXPECT_EQ(c->bytesOut, 10u);
  EXPECT_EQ(c->clientErrors, 1u);
  EXPECT_EQ(c->serverErrors, 1u);
  // Seconds 60 and 61 fall in minute 1 and second 180 in minute 3. The peak of 2 belongs to minute
  // 1, while the open minute 3 has 1 so far.
  EXPECT_EQ(c->firstMinute, minute + 1);
  EXPECT_EQ(c->lastMinute, minute + 3);
  EXPECT_EQ(c->peakPerMinute, 2u);
  EXPECT_EQ(c->currentMinute, minute + 3);
  EXPECT_EQ(c->currentMinuteRequests, 1u);
  ASSERT_NE(Find(a.clientRisk, "203.0.113.9"), nullptr);
  EXPECT_EQ(Find(a.clientRisk, "203.0.113.9")->notFound, 1u);
  // The second client caused no error, and its plain request gives it no risk row.
  EXPECT_EQ(Find(a.clientRisk, "10.0.0.2"), nullptr);
  EXPECT_NEAR(HllEstimate(a.clientSketch), 2.0, 0.01);
  EXPECT_NEAR(HllEstimate(a.days[0].clientSketch), 2.0, 0.01);
  int used = 0;
  for (uint8_t reg : a.days[0].hourRegisters.ToVector()) used += reg != 0;
  EXPECT_EQ(used, 2);

  // An X-Forwarded-For that begins with a comma gives no client at all.
  Analysis b;
  RecordStore s;
  AddRecord(b, s.Make({.clientIp = "10.0.0.1", .forwardedFor = ",10.0.0.2"}));
  EXPECT_EQ(b.clients.count(), 0u);
  EXPECT_EQ(HllEstimate(b.clientSketch), 0.0);
}

TEST_F(Accumulate, UserAgentsAndSessions) {
  Add({.time = 0, .status = 404, .bytesSent = 5, .clientIp = "1.1.1.1", .userAgent = "UA"});
  Add({.time = 1799, .clientIp = "1.1.1.1", .userAgent = "UA"});  // same half hour
  Add({.time = 1800, .clientIp = "1.1.1.1", .userAgent = "UA"});  // the next
  Add({.time = 1801, .clientIp = "1.1.1.2", .userAgent = "UA"});  // another client
  Add({.time = 1802, .status = 503, .userAgent = "UA"});          // no client: no session
  const UserAgentStats* u = Find(a.userAgents, "UA");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->requests, 5u);
  EXPECT_EQ(u->clientErrors, 1u);
  EXPECT_EQ(u->serverErrors, 1u);
  EXPECT_EQ(u->bytesOut, 5u);
  // A session is one client, one user agent and one half hour. Seconds 0 and 1799 share one, 1800
  // opens a second, and the other client adds a third.
  EXPECT_NEAR(HllEstimate(a.sessionSketch), 3.0, 0.01);
}

TEST_F(Accumulate, Endpoints) {
  Add({.time = 120,
       .status = 500,
       .win32 = 64,
       .timeTaken = 5000000000LL,
       .bytesSent = 7,
       .bytesReceived = 3,
       .stem = "/orders/12345"});
  Add({.time = 60, .status = 511, .win32 = 1236, .timeTaken = 999, .stem = "/orders/777"});
  Add({.time = 180, .status = 512, .method = kMethodPost, .stem = "/orders/1"});
  for (int status : {304, 206, 404, 401}) Add({.status = status, .stem = "/orders/2"});
  Add({.stem = "/Login.aspx"});
  // Numeric path segments become {id}, so seven records with four different stems meet in one row.
  ASSERT_EQ(a.endpoints.count(), 2u);
  const EndpointStats* e = Find(a.endpoints, "/orders/{id}");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->requests, 7u);
  EXPECT_EQ(e->classes[5], 3u);
  EXPECT_EQ(e->code5xx[0], 1u);
  // Slots 0 to 11 stand for 500 to 511, so the 1 here is the 511. The 512 is still part of the
  // class count of 3.
  EXPECT_EQ(e->code5xx[11], 1u);  // 512 has no place of its own
  EXPECT_EQ(e->count304 + e->count206 + e->count404 + e->count401, 4u);
  EXPECT_EQ(e->methods[kMethodPost], 1u);
  EXPECT_EQ(e->bytesOut, 7u);
  EXPECT_EQ(e->bytesIn, 3u);
  EXPECT_EQ(e->timeTakenCount, 2u);
  // 5000000000 ms does not fit in 32 bits, so the maximum stops at 4294967295 instead of wrapping
  // round.
  EXPECT_EQ(e->maxTimeTaken, 0xFFFFFFFFu);
  EXPECT_EQ(e->aborted, 2u);
  EXPECT_EQ(e->abortedSlow, 1u);
  EXPECT_EQ(e->latency[63] + e->latency[MinuteBucket(999)], 2u);
  uint32_t minute = static_cast<uint32_t>(DaysFromCivil(2026, 1, 31) * 1440);
  // The smallest minute, not the first to arrive: the record at second 60 came after the one at
  // 120. The last minute comes from the default time, 36000 / 60 = 600.
  EXPECT_EQ(e->firstMinute, minute + 1);
  EXPECT_EQ(e->lastMinute, minute + 600);
  EXPECT_EQ(Find(a.endpoints, "/Login.aspx")->pathClass, ClassifyPath("/Login.aspx"));
  EXPECT_EQ(Find(a.endpoints, "/Login.aspx")->pathClass, uint32_t{kPathLogin | kPathLoginPage});

  uint64_t h = HashBytes("/orders/{id}");
  uint32_t date = 20260131;
  // The day row's key is twelve raw bytes: the endpoint's hash, then the date in four bytes.
  std::string key(reinterpret_cast<const char*>(&h), 8);
  key.append(reinterpret_cast<const char*>(&date), 4);
  const EndpointDayStats* d = Find(a.endpointDays, key);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->requests, 7u);
  EXPECT_EQ(d->serverErrors, 3u);
  EXPECT_EQ(d->timeTakenCount, 2u);
  for (const auto& entry : a.endpointDays) {
    if (entry.key == key) {
      EXPECT_EQ(entry.hash, Fmix64(date * 0x9e3779b97f4a7c15ULL ^ h));
    }
  }
}

TEST_F(Accumulate, QueryParametersAndCampaigns) {
  Add({.stem = "/a", .query = "utm_source=mail&UTM_medium=x&utm_=y"});
  // The bare utm_ is a parameter but no campaign, as a name must follow the prefix. The prefix
  // matches in either case, and the key keeps the spelling of the log.
  EXPECT_EQ(a.queryParameters.count(), 3u);
  EXPECT_EQ(a.campaigns.count(), 2u);
  EXPECT_EQ(Count(a.campaigns, "utm_source=mail"), 1u);
  EXPECT_EQ(Count(a.campaigns, "UTM_medium=x"), 1u);

  std::string longName(65, 'n');
  Add({.stem = "/a",
       .query = longName + "=1;" + std::string(64, 'm') + "&flag&=v&utm_x=" + std::string(80, 'v')});
  // A name of 65 bytes is dropped whole and one of 64 is kept, while a long campaign value is cut
  // to 64. A semicolon separates pairs just as & does.
  EXPECT_EQ(Count(a.queryParameters, longName), 0u);
  EXPECT_EQ(Count(a.queryParameters, std::string(64, 'm')), 1u);
  EXPECT_EQ(Count(a.queryParameters, "flag"), 1u);
  EXPECT_EQ(Count(a.campaigns, "utm_x=" + std::string(64, 'v')), 1u);

  // The name ends at the first '='; empty pieces count nothing.
  Add({.stem = "/a", .query = "utm_q=b=c;&"});
  EXPECT_EQ(Count(a.campaigns, "utm_q=b=c"), 1u);
  EXPECT_EQ(Count(a.queryParameters, "utm_q"), 1u);
  // Seven names in all: utm_source, UTM_medium, utm_, the 64 m's, flag, utm_x and utm_q. The
  // nameless =v is not among them.
  EXPECT_EQ(a.queryParameters.count(), 7u);
}

TEST_F(Accumulate, SecretsAreKeptAsHashesOnly) {
  // A password parameter whose value is a timestamp, or is empty, does not count as a secret; the
  // parameter itself is still counted.
  Add({.stem = "/login", .query = "password=2026-01-31T10:30:00Z"});
  EXPECT_EQ(Count(a.queryParameters, "password"), 1u);
  EXPECT_EQ(a.secretRequests, 0u);
  Add({.stem = "/login", .query = "password="});
  EXPECT_EQ(a.secretRequests, 0u);
  EXPECT_EQ(a.secretParameters.count(), 0u);

  Add({.stem = "/login", .query = "password=hunter2&token=hunter2"});
  Add({.stem = "/login", .query = "Password=hunter2"});
  Add({.stem = "/login", .query = "password=other"});
  // Counted by request: the first of the three carries two secret parameters and adds only 1.
  EXPECT_EQ(a.secretRequests, 3u);
  EXPECT_EQ(Count(a.secretParameters, "/login\x1Fpassword"), 2u);
  EXPECT_EQ(Count(a.secretParameters, "/login\x1FPassword"), 1u);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(HashBytes("hunter2")));
  EXPECT_EQ(Count(a.secretValues, std::string("/login\x1Fpassword\x1F") + hex), 1u);
  // Rows are split by name, spelling and value: password with two values, token with one and
  // Password with one make 4.
  EXPECT_EQ(a.secretValues.count(), 4u);
  for (const auto& e : a.secretValues) EXPECT_EQ(e.key.find("hunter2"), std::string_view::npos);
}

TEST_F(Accumulate, CardNumbersAreKeptMasked) {
  Add({.stem = "/pay", .query = "n=4111111111111111"});
  Add({.stem = "/pay/4111111111111111"});                // in the path
  Add({.stem = "/pay", .query = "n=4111111111111112"});  // fails the Luhn check
  EXPECT_EQ(a.cardRequests, 2u);
  EXPECT_EQ(Count(a.cardEndpoints, "/pay"), 1u);
  // The literal is split because the digits after \x1F would otherwise be read as part of the hex
  // escape.
  EXPECT_EQ(Count(a.cardNumbers,
                  "/pay\x1F"
                  "411111******1111"),
            1u);
  EXPECT_EQ(Count(a.cardNumbers,
                  "/pay/{id}\x1F"
                  "411111******1111"),
            1u);
  for (const auto& e : a.cardNumbers) EXPECT_EQ(e.key.find("4111111111111111"), std::string_view::npos);
}

// A card number in any text of a request is kept only masked: in every table
// key and in the kept line texts.
TEST_F(Accumulate, CardNumbersInAnyTextAreKeptMasked) {
  const std::string card = "4111111111111111";
  a.keepLineText = 1;
  Add({.status = 500,
       .stem = "/pay/pan-" + card,
       .query = "utm_source=" + card + "&" + card + "=1",
       .clientIp = "c-" + card,
       .userAgent = "Agent/" + card,
       .referer = "https://h" + card + ".example/pan-" + card,
       .userName = "u" + card,
       .host = "host-" + card,
       .siteName = "site-" + card,
       .computerName = "node-" + card,
       .version = "HTTP/" + card});
  size_t keys = 0;
  auto expectMasked = [&](const auto& table) {
    for (const auto& e : table) {
      ++keys;
      EXPECT_EQ(e.key.find(card), std::string_view::npos) << e.key;
    }
  };
  expectMasked(a.endpoints);
  expectMasked(a.clients);
  expectMasked(a.userAgents);
  expectMasked(a.users);
  expectMasked(a.referrerHosts);
  expectMasked(a.referrerLinks);
  expectMasked(a.queryParameters);
  expectMasked(a.campaigns);
  expectMasked(a.nodes);
  expectMasked(a.sites);
  expectMasked(a.hosts);
  expectMasked(a.protocolVersions);
  expectMasked(a.cardEndpoints);
  expectMasked(a.cardNumbers);
  // Without this floor the checks above would also pass on empty tables.
  EXPECT_GE(keys, 14u);
  EXPECT_NE(Find(a.endpoints, "/pay/pan-411111******1111"), nullptr);
  ASSERT_FALSE(a.lineTexts.empty());
  for (const std::string& text : a.lineTexts) {
    EXPECT_EQ(text.find(card), std::string::npos) << text;
    // The masked form must be there, so a text that merely lost the number does not pass.
    EXPECT_NE(text.find("411111******1111"), std::string::npos) << text;
  }
}

TEST_F(Accumulate, Referrers) {
  Add({.stem = "/page", .referer = "app://h"});
  Add({.status = 404, .stem = "/page", .referer = "x://h/a?b"});
  Add({.stem = "/site.css", .referer = "x://h/a#c"});
  Add({.stem = "/page", .referer = "no-scheme/here"});
  Add({.stem = "/page", .referer = ":///x"});  // an empty host
  // The scheme may be any word, but text without :// or with an empty host gives no row, which
  // leaves 3 of the 5 records.
  const ReferrerStats* h = Find(a.referrerHosts, "h");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(a.referrerHosts.count(), 1u);
  EXPECT_EQ(h->requests, 3u);
  EXPECT_EQ(h->toStatic, 1u);
  EXPECT_EQ(Count(a.referrerLinks, "h/\x1F/page"), 1u);
  EXPECT_EQ(Count(a.referrerLinks, "h/a\x1F/page"), 1u);
  EXPECT_EQ(a.referrerLinks.count(), 2u);  // the static target is no link
  EXPECT_EQ(Count(a.brokenLinks, "h/a\x1F/page"), 1u);
  EXPECT_EQ(a.brokenLinks.count(), 1u);
  // The two rotations differ, so swapping the referrer's path and the target gives another hash.
  uint64_t link = Fmix64(std::rotr(HashBytes("/a"), 41) ^ std::rotr(HashBytes("/page"), 23) ^ HashBytes("h"));
  for (const auto& e : a.brokenLinks) EXPECT_EQ(e.hash, link);
}

TEST_F(Accumulate, LongReferrerKeysAreCut) {
  std::string host(600, 'h'), path = "/" + std::string(1200, 'p'), stem = "/" + std::string(1800, 's');
  Add({.stem = stem, .referer = "https://" + host + path});
  ASSERT_EQ(a.referrerLinks.count(), 1u);
  for (const auto& e : a.referrerLinks) {
    // The host is cut to 500 bytes and the path to 1000 with its slash. The separator makes that
    // 1501, so only 1571 of the stem's 1801 bytes fit within the limit of 3072.
    std::string expected = std::string(500, 'h') + "/" + std::string(999, 'p') + "\x1F" + stem;
    EXPECT_EQ(e.key, expected.substr(0, 3072));
  }
}

TEST_F(Accumulate, Security) {
  Add({.status = 200, .stem = "/.env", .clientIp = "6.6.6.6", .userAgent = "bad"});
  Add({.status = 403, .stem = "/.git/config", .clientIp = "6.6.6.6"});
  Add({.stem = "/wp-admin/index.php"});
  Add({.stem = "/search", .query = "q=union select 1", .clientIp = "6.6.6.6", .userAgent = "bad"});
  Add({.stem = "/x", .query = "a=<script>&b=$(id)"});
  Add({.stem = "/products", .query = "id=1"});
  EXPECT_EQ(a.sensitiveRequests, 2u);
  // Only the 200 counts as served; the 403 is a hit that was refused.
  EXPECT_EQ(a.sensitiveServed, 1u);
  EXPECT_EQ(a.adminRequests, 1u);
  // The record with both a script and a command in it is one request but adds to both categories,
  // so the category counts add up to 3.
  EXPECT_EQ(a.attackRequests, 2u);
  EXPECT_EQ(a.attackSql, 1u);
  EXPECT_EQ(a.attackScript, 1u);
  EXPECT_EQ(a.attackCommand, 1u);
  EXPECT_EQ(a.attackTraversal, 0u);
  ASSERT_NE(Find(a.attacks, "/x"), nullptr);
  EXPECT_EQ(Find(a.attacks, "/x")->categories, uint32_t{kAttackScript | kAttackCommand});
  const ClientRisk* r = Find(a.clientRisk, "6.6.6.6");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->sensitiveHits, 2u);
  EXPECT_EQ(r->attackHits, 1u);
  EXPECT_EQ(Find(a.userAgents, "bad")->attackHits, 1u);
}

TEST_F(Accumulate, LoginTracking) {
  RecordFields post{.status = 302, .method = kMethodPost, .stem = "/account/login", .clientIp = "7.7.7.7"};
  Add(post);  // a success
  RecordFields pageFailure{.status = 200, .method = kMethodPost, .stem = "/Login.aspx", .clientIp = "7.7.7.7"};
  Add(pageFailure);
  Add({.status = 401, .substatus = 1, .stem = "/account/login", .clientIp = "7.7.7.7"});  // GET 401.1
  Add({.status = 401, .substatus = 2, .stem = "/account/login", .clientIp = "7.7.7.7"});  // not a failure
  Add({.status = 200, .stem = "/account/login", .clientIp = "7.7.7.7"});                  // not tracked
  const ClientRisk* r = Find(a.clientRisk, "7.7.7.7");
  ASSERT_NE(r, nullptr);
  // Only the two POSTs count as posts. The failures are the login page that answered a POST with
  // 200 and the GET with 401.1.
  EXPECT_EQ(r->loginPosts, 2u);
  EXPECT_EQ(r->loginFailures, 2u);
  EXPECT_EQ(r->windowFailures, 2u);
  EXPECT_EQ(r->windowSuccesses, 1u);
  // Windows last ten minutes, and the default time, minute 600 of the day, is the start of one.
  EXPECT_EQ(r->window, static_cast<uint32_t>((DaysFromCivil(2026, 1, 31) * 1440 + 600) / 10));

  // A window of 12 failures and one success becomes the peak when the next
  // window opens.
  for (int i = 0; i < 10; ++i)
    Add({.time = 36010 + i,
         .status = 401,
         .method = kMethodPost,
         .stem = "/account/login",
         .clientIp = "7.7.7.7"});
  EXPECT_EQ(r->peakFailures, 0u);
  // Second 36600 is minute 610, where the next window opens. The ten POSTs above brought the old
  // one to 2 + 10 = 12 failures.
  Add({.time = 36600, .status = 302, .method = kMethodPost, .stem = "/account/login", .clientIp = "7.7.7.7"});
  EXPECT_EQ(r->windowFailures, 0u);
  EXPECT_EQ(r->windowSuccesses, 1u);
  // The first window is held apart until the analysis is finished, since the
  // stretch of log before this one may hold the rest of it.
  EXPECT_EQ(r->peakFailures, 0u);
  EXPECT_EQ(r->firstWindowFailures, 12u);
  FinishAnalysis(a);
  // Looked up again because finishing the analysis may move the table's rows.
  r = Find(a.clientRisk, "7.7.7.7");
  EXPECT_EQ(r->peakFailures, 12u);
  EXPECT_EQ(r->peakSuccesses, 1u);
  EXPECT_EQ(r->firstWindow, kNoMinute);
}

TEST_F(Accumulate, Users) {
  Add({.status = 401, .userName = "alice"});
  Add({.userName = "alice"});
  EXPECT_EQ(Find(a.users, "alice")->requests, 2u);
  EXPECT_EQ(Find(a.users, "alice")->unauthorized, 1u);
}

// The last host and site are held to skip their lookups: texts that differ in
// one byte, at every length around the word and sixteen-byte steps and past
// what the cache holds, added in turn, are each counted apart.
TEST_F(Accumulate, HostsThatDifferInOneByteAreCountedApart) {
  for (size_t length = 1; length <= 100; ++length) {
    Analysis fresh;
    const std::string host(length, 'h');
    std::vector<std::string> others;
    for (const size_t at : {size_t{0}, length / 2, length - 1}) {
      std::string other = host;
      other[at] = 'x';
      others.push_back(other);
    }
    // Host and variant alternate, so the text held from one record is wrong for the next. The host
    // is added three times here and once more below, 4 in all.
    for (const std::string& other : others) {
      AddRecord(fresh, store.Make({.host = host, .siteName = host}));
      AddRecord(fresh, store.Make({.host = other, .siteName = other}));
    }
    AddRecord(fresh, store.Make({.host = host, .siteName = host}));
    for (const auto* table : {&fresh.hosts, &fresh.sites}) {
      ASSERT_NE(Find(*table, host), nullptr) << length;
      EXPECT_EQ(Find(*table, host)->requests, 4u) << length;
      for (const std::string& other : others) {
        ASSERT_NE(Find(*table, other), nullptr) << length;
        // Short hosts change the same byte more than once.
        EXPECT_EQ(Find(*table, other)->requests, static_cast<uint64_t>(std::ranges::count(others, other))) << length;
      }
    }
  }
}

TEST_F(Accumulate, Servers) {
  Add({.port = 443,
       .timeTaken = 10,
       .bytesSent = 5,
       .siteName = "W3SVC1",
       .computerName = "WEB01",
       .serverIp = "10.1.1.1",
       .version = "HTTP/1.1"});
  Add({.time = 36061,
       .status = 500,
       .port = 443,
       .host = "www.example.com",
       .serverIp = "10.1.1.2",
       .version = "HTTP/1.1"});
  Add({.port = 80, .computerName = "WEB01", .version = "HTTP/2"});
  uint16_t port = 443;
  EXPECT_EQ(Count(a.ports, std::string_view(reinterpret_cast<const char*>(&port), 2)), 2u);
  for (const auto& e : a.ports) {
    uint16_t p;
    std::memcpy(&p, e.key.data(), 2);
    EXPECT_EQ(e.hash, Fmix64(uint64_t{p} + 1));
  }
  EXPECT_EQ(Count(a.protocolVersions, "HTTP/1.1"), 2u);
  EXPECT_EQ(Count(a.protocolVersions, "HTTP/2"), 1u);
  const GroupStats* web01 = Find(a.nodes, "WEB01");
  ASSERT_NE(web01, nullptr);
  EXPECT_EQ(web01->requests, 2u);
  EXPECT_EQ(web01->timeTakenSum, 10u);
  EXPECT_EQ(web01->bytesOut, 5u);
  EXPECT_EQ(web01->latency[MinuteBucket(10)], 1u);
  EXPECT_EQ(Find(a.nodes, "10.1.1.2")->classes[5], 1u);  // s-ip stands in for the node
  EXPECT_EQ(Find(a.sites, "W3SVC1")->requests, 1u);
  EXPECT_EQ(Find(a.hosts, "www.example.com")->requests, 1u);

  const DayStats& d = a.days[0];
  EXPECT_EQ(d.nodeMinutes.count(), 2u);
  EXPECT_EQ(Find(d.nodeMinutes, "WEB01")->counts[600 * 6 + 2], 2u);
  EXPECT_EQ(Find(d.nodeMinutes, "10.1.1.2")->counts[601 * 6 + 5], 1u);
  // Only the nodes that were counted carry a series, and only for the hour
  // they were counted in.
  size_t pages = 0;
  for (const auto& e : d.nodeMinutes) pages += e.payload.counts.PagesHeld();
  // One page for each node: the minutes counted, 600 and 601, both lie in hour 10.
  EXPECT_EQ(pages, 2u);
}

// A day of one request holds its series in proportion to that request: a
// few small pages and their short lists, not a day's page tables and hours.
TEST_F(Accumulate, DayOfOneRequestHoldsSmallPages) {
  Add({.timeTaken = 12, .bytesSent = 5, .bytesReceived = 6, .clientIp = "10.0.0.1", .computerName = "WEB01"});
  const DayStats& d = a.days[0];
  const size_t bytes = d.statusMinutes.HeapBytes() + d.bytesOutMinutes.HeapBytes() + d.bytesInMinutes.HeapBytes() +
                       d.requestsPerSecond.HeapBytes() + d.concurrencyDeltas.HeapBytes() +
                       d.hourRegisters.HeapBytes() + d.clientSketch.HeapBytes() +
                       Find(d.nodeMinutes, "WEB01")->counts.HeapBytes();
  // A plain array for the seconds of the day alone would take 86400 elements, far above this limit
  // for all the series together.
  EXPECT_LT(bytes, 3000u);
}

TEST_F(Accumulate, KeyCachesHoldUpToNinetySixBytes) {
  std::string n96(96, 'a'), n97(97, 'b');
  for (int i = 0; i < 3; ++i) {
    Add({.computerName = n96});
    // A key of 96 bytes is held, while one of 97 leaves the cache empty and is looked up in the
    // table. Alternating them checks that neither is counted under the other.
    EXPECT_EQ(a.nodeCache.length, 96u);
    Add({.computerName = n97});
    EXPECT_EQ(a.nodeCache.length, 0xFFFFFFFFu);
  }
  EXPECT_EQ(Find(a.nodes, n96)->requests, 3u);
  EXPECT_EQ(Find(a.nodes, n97)->requests, 3u);
  EXPECT_EQ(Find(a.days[0].nodeMinutes, n97)->counts[600 * 6 + 2], 3u);
  // Caches follow their tables through growth.
  for (int i = 0; i < 200; ++i)
    Add({.computerName = "node" + std::to_string(i % 100), .version = "v" + std::to_string(i % 50)});
  // 200 records over 100 names and 50 versions give 2 for each name and 4 for each version. A
  // cache still pointing at a row's old place would lose some of them.
  EXPECT_EQ(Find(a.nodes, "node7")->requests, 2u);
  EXPECT_EQ(Count(a.protocolVersions, "v7"), 4u);
  EXPECT_EQ(Find(a.days[0].nodeMinutes, "node99")->counts[600 * 6 + 2], 2u);
}

// Each skip bit leaves its group empty and everything else counted.
TEST(AccumulateSkip, EachBitTurnsItsGroupOff) {
  // The store goes away on return, so the checks read only what the analysis holds itself.
  auto fill = [](uint32_t skip) {
    auto a = std::make_unique<Analysis>();
    a->skip = skip;
    a->keepLineText = 1;
    RecordStore store;
    // One record with something for every group, so a 0 further down comes from the skip bit and
    // not from missing input.
    AddRecord(*a, store.Make({.status = 500,
                              .port = 443,
                              .timeTaken = 2500,
                              .bytesSent = 1,
                              .stem = "/.env",
                              .query = "utm_a=1&password=x&c=4111111111111111&q=<script>",
                              .clientIp = "1.2.3.4",
                              .userAgent = "UA",
                              .referer = "https://r/x",
                              .userName = "u",
                              .host = "h",
                              .siteName = "s",
                              .computerName = "n",
                              .version = "HTTP/1.1"}));
    return a;
  };
  auto all = fill(0);
  EXPECT_GT(all->days[0].requestsPerSecond[36000], 0u);
  EXPECT_EQ(all->statusCombos.count(), 1u);
  EXPECT_EQ(all->clients.count(), 1u);
  EXPECT_EQ(all->userAgents.count(), 1u);
  EXPECT_EQ(all->endpoints.count(), 1u);
  EXPECT_EQ(all->referrerHosts.count(), 1u);
  EXPECT_EQ(all->queryParameters.count(), 4u);
  EXPECT_EQ(all->cardRequests, 1u);
  EXPECT_EQ(all->attackRequests, 1u);
  EXPECT_EQ(all->ports.count(), 1u);
  EXPECT_EQ(all->days[0].nodeMinutes.count(), 1u);
  EXPECT_FALSE(all->samples.empty());
  // A client's days go to clientDays a day at a time: its day is open yet.
  EXPECT_TRUE(all->openClientDays.any);
  EXPECT_FALSE(all->userAgentDays.empty() || all->statusComboDays.empty());

  auto days = fill(kSkipDaySeries);
  EXPECT_EQ(days->days[0].requestsPerSecond[36000], 0u);
  EXPECT_EQ(days->days[0].statusMinutes[600 * 6 + 5], 1u);  // always counted
  // The day's own sketch goes with the series, while the one for the whole analysis stays.
  EXPECT_EQ(HllEstimate(days->days[0].clientSketch), 0.0);
  EXPECT_GT(HllEstimate(days->clientSketch), 0.0);
  EXPECT_EQ(fill(kSkipStatusCombos)->statusCombos.count(), 0u);
  auto clients = fill(kSkipClients);
  EXPECT_EQ(clients->clients.count() + clients->clientRisk.count(), 0u);
  // A session needs both a client and a user agent, so skipping either group leaves the session
  // sketch empty.
  EXPECT_EQ(HllEstimate(clients->clientSketch) + HllEstimate(clients->sessionSketch), 0.0);
  auto agents = fill(kSkipUserAgents);
  EXPECT_EQ(agents->userAgents.count(), 0u);
  EXPECT_EQ(HllEstimate(agents->sessionSketch), 0.0);
  auto endpoints = fill(kSkipEndpoints);
  EXPECT_EQ(endpoints->endpoints.count() + endpoints->endpointDays.count(), 0u);
  EXPECT_EQ(endpoints->sensitiveRequests, 0u);            // needs the path class
  EXPECT_EQ(Find(endpoints->attacks, "")->requests, 1u);  // keyed by the empty endpoint
  auto referrers = fill(kSkipReferrers);
  EXPECT_EQ(referrers->referrerHosts.count() + referrers->referrerLinks.count(), 0u);
  auto query = fill(kSkipQuery);
  EXPECT_EQ(query->queryParameters.count() + query->cardRequests + query->secretRequests, 0u);
  EXPECT_EQ(query->attackRequests, 1u);
  auto security = fill(kSkipSecurity);
  EXPECT_EQ(security->attackRequests + security->sensitiveRequests + security->users.count(), 0u);
  // Card numbers belong to the query group, so this bit leaves them counted.
  EXPECT_EQ(security->cardRequests, 1u);
  auto servers = fill(kSkipServers);
  EXPECT_EQ(servers->ports.count() + servers->nodes.count() + servers->sites.count() +
                servers->hosts.count() + servers->protocolVersions.count() +
                servers->days[0].nodeMinutes.count(),
            0u);
  auto fields = fill(kSkipFieldCounts);
  // Flushed first, so counts that are still pending cannot be mistaken for skipped ones.
  FlushFieldPresence(*fields);
  EXPECT_EQ(fields->fieldCounts[kFieldDate], 0u);
  auto samples = fill(kSkipSamples);
  EXPECT_TRUE(samples->samples.empty());
  // Line texts are kept along with samples, so keepLineText alone brings none.
  EXPECT_TRUE(samples->lineTexts.empty());
  auto rowDays = fill(kSkipRowDays);
  EXPECT_TRUE(rowDays->clientDays.empty() && rowDays->userAgentDays.empty() && rowDays->statusComboDays.empty());
  EXPECT_FALSE(rowDays->openClientDays.any);
  // One row in each of the three tables: only their split by day is off.
  EXPECT_EQ(rowDays->clients.count() + rowDays->userAgents.count() + rowDays->statusCombos.count(), 3u);
}

TEST(FlushRecords, HandsEveryFilledSlotOnInOrder) {
  ParseState state(nullptr);
  RecordStore store;
  for (int i = 0; i < kRecordBatch; ++i) {
    state.records[i] = store.Make({.time = 100 - i});  // falling times: 0 out of order by rule
  }
  state.count = kRecordBatch;
  Analysis a;
  FlushRecords(state, a);
  EXPECT_EQ(state.count, 0u);
  EXPECT_EQ(a.lines, 16u);
  EXPECT_EQ(a.lastTime, DaysFromCivil(2026, 1, 31) * 86400 + 85);  // slot 15 came last
  // Whatever the slots still hold, a count of 0 hands nothing on.
  FlushRecords(state, a);
  EXPECT_EQ(a.lines, 16u);
}

}  // namespace
}  // namespace tarv
