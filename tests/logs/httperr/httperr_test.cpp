/*
 * Tests the reading of HTTP.sys error logs from the smallest step to whole files. A reason name
 * gives a category, a "#Fields:" line gives column indexes, and a parsed line adds to the counts,
 * the keyed tables and the per-minute days of one HttpErrStats. Above that, scans pull bytes
 * through a read callback and cut them into lines, so the same text must give the same stats
 * however it is split. The last tests cover recognising such a file, merging stats and the stored
 * form of the tables.
 */
#include "logs/httperr/httperr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/civil.h"
#include "core/hash.h"
#include "logs/httperr/httperr_reader.h"
#include "platform/fault.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::ReadFile;
using test::TempDir;
using test::TestData;
using test::WriteFile;

// Builds the minute number that firstMinute and lastMinute hold: whole days times 1440 plus the
// minute of the day. 07:30 and 09:00 of one day are thus 90 apart, and seconds are lost.
uint32_t Stamp(int year, int month, int day, int hour, int minute) {
  return static_cast<uint32_t>(DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute);
}

// Runs the lines through one set of columns and one day cache, so a "#Fields:" line governs the
// lines after it just as in a file. Without such a line the default columns apply. The columns as
// they stand at the end are handed out on request.
HttpErrStats ParseLines(const std::vector<std::string>& lines, HttpErrColumns* columnsOut = nullptr) {
  HttpErrStats stats;
  HttpErrColumns columns;
  HttpErrDayCache cache;
  for (const std::string& line : lines) ParseHttpErrLine(line, columns, stats, cache);
  if (columnsOut != nullptr) *columnsOut = columns;
  return stats;
}

template <typename Payload>
const Payload* Find(const FlatTable<Payload>& table, std::string_view key) {
  // Walks the slots instead of using the table's own lookup, and so can also check that the hash
  // stored with the key is the hash of its text. The pointer leads into the table and must not
  // outlive it; a missing key gives nullptr.
  for (const auto& entry : table) {
    if (entry.key == key) {
      EXPECT_EQ(entry.hash, HashBytes(key));
      return &entry.payload;
    }
  }
  return nullptr;
}

// A table as key -> the payload's stored bytes, so tables compare regardless
// of slot order.
template <typename Payload>
std::map<std::string, std::string> Entries(const FlatTable<Payload>& table) {
  std::map<std::string, std::string> entries;
  // The subscript creates an empty string for the key and WritePayload fills it. Since the map
  // sorts by key, two tables filled in different orders compare equal.
  for (const auto& entry : table) WritePayload(entries[std::string(entry.key)], entry.payload);
  return entries;
}

// Tables compare without regard to order, but days must stand in the same order on both sides. The
// ASSERT on their number leaves this helper before the loop could index past the end of b.days;
// the calling test goes on.
void ExpectSameStats(const HttpErrStats& a, const HttpErrStats& b) {
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.badLines, b.badLines);
  EXPECT_EQ(a.files, b.files);
  EXPECT_EQ(a.bytes, b.bytes);
  for (int c = 0; c < kHttpErrCategoryCount; ++c) EXPECT_EQ(a.byCategory[c], b.byCategory[c]) << c;
  EXPECT_EQ(Entries(a.reasons), Entries(b.reasons));
  EXPECT_EQ(Entries(a.queues), Entries(b.queues));
  EXPECT_EQ(Entries(a.parseClients), Entries(b.parseClients));
  EXPECT_EQ(Entries(a.parseUrls), Entries(b.parseUrls));
  ASSERT_EQ(a.days.size(), b.days.size());
  for (size_t i = 0; i < a.days.size(); ++i) {
    EXPECT_EQ(a.days[i].date, b.days[i].date);
    EXPECT_TRUE(a.days[i].counts == b.days[i].counts) << a.days[i].date;
  }
}

// The counts of a day lie minute by minute, with one slot per category inside each minute. With
// seven categories, 23:59 starts at (23 * 60 + 59) * 7 = 10073. A date that has no day gives 0,
// the same as a minute without lines, so tests check days.size() where the difference matters.
uint32_t DayCount(const HttpErrStats& stats, uint32_t date, int hour, int minute, int category) {
  for (const HttpErrDay& day : stats.days) {
    if (day.date == date) return day.counts[(hour * 60 + minute) * kHttpErrCategoryCount + category];
  }
  return 0;
}

// Hands out the bytes in pieces of at most `piece` bytes.
HttpErrRead PiecesOf(const std::string& bytes, size_t piece) {
  // The position is shared, so copies of the returned callback go on from one place instead of
  // each starting over.
  auto offset = std::make_shared<size_t>(0);
  // The bytes are held by reference: the string passed in must outlive the callback, and a
  // temporary would not do.
  return [&bytes, piece, offset](char* buffer, uint64_t capacity, uint64_t& got) {
    // Once everything is handed out this gives 0. A successful read of no bytes is how the end of
    // the input is told, as against false, which is a failure.
    got = std::min<uint64_t>({piece, capacity, bytes.size() - *offset});
    bytes.copy(buffer, got, *offset);
    *offset += got;
    return true;
  };
}

const std::string kFields13 =
    "#Fields: date time c-ip c-port s-ip s-port cs-version cs-method cs-uri sc-status s-siteid s-reason "
    "s-queuename";

// The whole name decides, without regard to case. Timer_ConnectionIdle has a category apart from
// the other timers, and one letter more makes it kHttpErrOther. Likewise URL and URL_Length are
// known while "URL_" is not, so a match on prefixes would break this table.
TEST(HttpErrReasonCategory, TableRowsInAnyCase) {
  const std::pair<const char*, HttpErrCategory> cases[] = {
      {"AppOffline", kHttpErrServiceUnavailable},
      {"appPoolTimer", kHttpErrServiceUnavailable},
      {"AppShutdown", kHttpErrServiceUnavailable},
      {"ConnLimit", kHttpErrServiceUnavailable},
      {"Disabled", kHttpErrServiceUnavailable},
      {"N/A", kHttpErrServiceUnavailable},
      {"QUEUEFULL", kHttpErrServiceUnavailable},
      {"Connection_Abandoned_By_AppPool", kHttpErrAbandoned},
      {"Connection_Abandoned_By_ReqQueue", kHttpErrAbandoned},
      {"Connection_Dropped", kHttpErrDropped},
      {"Connection_Dropped_List_Full", kHttpErrDropped},
      {"Client_Reset", kHttpErrDropped},
      {"BadRequest", kHttpErrParse},
      {"EntityTooLarge", kHttpErrParse},
      {"FieldLength", kHttpErrParse},
      {"Forbidden", kHttpErrParse},
      {"Header", kHttpErrParse},
      {"Hostname", kHttpErrParse},
      {"Invalid_CR/LF", kHttpErrParse},
      {"LengthRequired", kHttpErrParse},
      {"n/i", kHttpErrParse},
      {"Number", kHttpErrParse},
      {"Precondition", kHttpErrParse},
      {"RequestLength", kHttpErrParse},
      {"URL", kHttpErrParse},
      {"URL_Length", kHttpErrParse},
      {"Verb", kHttpErrParse},
      {"Version_N/S", kHttpErrParse},
      {"Timer_AppPool", kHttpErrTimeout},
      {"Timer_EntityBody", kHttpErrTimeout},
      {"Timer_HeaderWait", kHttpErrTimeout},
      {"Timer_MinBytesPerSecond", kHttpErrTimeout},
      {"Timer_ReqQueue", kHttpErrTimeout},
      {"Timer_Response", kHttpErrTimeout},
      {"Timer_ConnectionIdle", kHttpErrIdle},
      {"timer_connectionidle", kHttpErrIdle},
      {"Internal", kHttpErrOther},
      {"SomethingNew", kHttpErrOther},
      {"Timer_ConnectionIdleX", kHttpErrOther},
      {"URL_", kHttpErrOther},
      {"", kHttpErrOther},
  };
  for (const auto& [reason, category] : cases) EXPECT_EQ(HttpErrReasonCategory(reason), category) << reason;
}

TEST(MapHttpErrFields, DirectivesAndTheirIndexes) {
  HttpErrColumns columns;
  // Indexes count the names after "#Fields:", and tabs, runs of spaces and a carriage return all
  // separate them. The two s-reason names stand at 6 and 7.
  MapHttpErrFields("#Fields: DATE\tTime  c-ip s-queuename cs-uri\r sc-status s-reason s-reason", columns);
  EXPECT_EQ(columns.date, 0);
  EXPECT_EQ(columns.time, 1);
  EXPECT_EQ(columns.clientIp, 2);
  EXPECT_EQ(columns.queue, 3);
  EXPECT_EQ(columns.uri, 4);
  EXPECT_EQ(columns.status, 5);
  EXPECT_EQ(columns.reason, 7);  // a later token of the same name wins
  EXPECT_EQ(columns.fromDirective, 1);

  // A directive that is accepted replaces the whole map: names it lacks become -1 and do not fall
  // back to their default index.
  HttpErrColumns partial;
  MapHttpErrFields("#Fields: time date s-reason", partial);
  EXPECT_EQ(partial.date, 1);
  EXPECT_EQ(partial.clientIp, -1);
  EXPECT_EQ(partial.uri, -1);
  EXPECT_EQ(partial.status, -1);
  EXPECT_EQ(partial.queue, -1);

  // Without date, time and s-reason all present, or too short: unchanged.
  for (const char* line : {"#Fields: date time c-ip cs-uri sc-status", "#Fields:", "#Fields:x"}) {
    // Starts from the map made above, in which reason is 7 and queue is 3, so a refused directive
    // that wrote even part of its own map would show.
    HttpErrColumns unchanged = columns;
    MapHttpErrFields(line, unchanged);
    EXPECT_EQ(unchanged.reason, 7) << line;
    EXPECT_EQ(unchanged.queue, 3) << line;
  }
}

TEST(ParseHttpErrLine, DefaultColumnsReadBothLayouts) {
  HttpErrColumns columns;
  // With default columns the number of tokens picks the layout. The 13-token line ends in
  // DefaultAppPool, yet no queue is taken from it, which is why the queue table ends up with Shop
  // alone.
  HttpErrStats stats = ParseLines(
      {// 13 tokens: status 9, reason 11, no queue.
       "2024-05-14 08:12:40 10.1.1.20 3321 10.1.1.5 80 HTTP/1.1 GET /default.aspx 503 1 AppOffline "
       "DefaultAppPool",
       // 14 tokens (streamid after cs-uri): status 10, reason 12, queue 13.
       "2024-05-14 08:12:41 192.0.2.10 49833 10.0.0.4 443 HTTP/1.1 GET /api/orders - 503 2 QueueFull Shop"},
      &columns);
  EXPECT_EQ(columns.fromDirective, 0);
  EXPECT_EQ(stats.lines, 2u);
  EXPECT_EQ(stats.badLines, 0u);
  ASSERT_NE(Find(stats.reasons, "AppOffline"), nullptr);
  EXPECT_EQ(Find(stats.reasons, "AppOffline")->status, 503);
  ASSERT_NE(Find(stats.reasons, "QueueFull"), nullptr);
  EXPECT_EQ(Find(stats.reasons, "QueueFull")->status, 503);
  EXPECT_EQ(stats.queues.count(), 1u);
  ASSERT_NE(Find(stats.queues, "Shop"), nullptr);
  EXPECT_EQ(Find(stats.queues, "Shop")->byCategory[kHttpErrServiceUnavailable], 1u);
}

// The line has 14 tokens, for which the default layout puts the reason at 12 and the queue at 13.
// The directive says 11 and 12, and it must win even though the line carries one token more than
// it names.
TEST(ParseHttpErrLine, DirectiveIndexesHoldWhateverTheTokenCount) {
  const std::string line14 =
      "2009-11-02 14:20:11 10.1.1.20 3321 10.1.1.5 80 HTTP/1.1 GET /default.aspx 503 1 AppOffline Pool extra";
  HttpErrStats stats = ParseLines({kFields13, line14});
  EXPECT_EQ(stats.lines, 1u);
  EXPECT_NE(Find(stats.reasons, "AppOffline"), nullptr);  // not "Pool", as the default would take
  EXPECT_NE(Find(stats.queues, "Pool"), nullptr);

  // A directive without s-reason leaves the default columns in force.
  stats = ParseLines({"#Fields: date time c-ip cs-uri sc-status", line14});
  EXPECT_NE(Find(stats.reasons, "Pool"), nullptr);
  EXPECT_NE(Find(stats.queues, "extra"), nullptr);
}

// Directives and empty lines are not even counted as lines, so neither total moves. A malformed
// data line, by contrast, raises both.
TEST(ParseHttpErrLine, DirectivesAndEmptyLinesCountNothing) {
  HttpErrStats stats = ParseLines({"", "#Software: Microsoft HTTP API 2.0", "#Version: 1.0", "#", kFields13});
  EXPECT_EQ(stats.lines, 0u);
  EXPECT_EQ(stats.badLines, 0u);
}

TEST(ParseHttpErrLine, MalformedLinesAreBadLines) {
  const char* tail = " 10.0.0.7 1 10.0.0.4 80 HTTP/1.1 GET / 400 - BadRequest -";
  // The rest of a sound 13-token line, so that only the date or time in front of it can be at
  // fault.
  for (std::string head :
       {"1969-12-31 10:00:00", "2024-13-01 10:00:00", "2024-00-10 10:00:00", "2024-05-32 10:00:00",
        "2024-05-00 10:00:00", "2024-05-14 24:00:00", "2024-05-14 10:60:00", "2024/05/14 10:00:00",
        "2024-05-14 10-00-00", "24-05-14 10:00:00", "2024-05-14 10:00", "-- --",
        // Dates that do not exist, and non-digits, are bad too.
        "2023-02-29 10:00:00", "2024-04-31 10:00:00", "19:0-01-01 10:00:00", "2024-1/-01 10:00:00",
        "2024-05-14 1::00:00", "2024-05-14 10:5/:00"}) {
    // ':' and '/' are the neighbours of the digits in ASCII, so arithmetic without a digit check
    // would accept them: "19:0" would come to 1000 + 900 + 10 * 10 + 0 = 2000, a good year, and
    // "1:" to hour 20. A bad line must leave no trace beyond the two counters.
    HttpErrStats stats = ParseLines({head + tail});
    EXPECT_EQ(stats.lines, 1u) << head;
    EXPECT_EQ(stats.badLines, 1u) << head;
    EXPECT_TRUE(stats.days.empty()) << head;
    EXPECT_EQ(stats.reasons.count(), 0u) << head;
  }
  // Two spaces stand where the reason would be, and the line is bad. A reason written as "-" is a
  // different matter: it is accepted and counted under kHttpErrOther.
  HttpErrStats noReason = ParseLines({"2024-05-14 10:00:00 10.0.0.7 1 10.0.0.4 80 HTTP/1.1 GET / 400 -  -"});
  EXPECT_EQ(noReason.badLines, 1u);
  // The same day and month that is refused for 2023 is good in a leap year, here in the last
  // minute of the day.
  HttpErrStats leap = ParseLines({std::string("2024-02-29 23:59:59") + tail});
  EXPECT_EQ(leap.badLines, 0u);
  EXPECT_EQ(DayCount(leap, 20240229, 23, 59, kHttpErrParse), 1u);
}

TEST(ParseHttpErrLine, ReasonsKeepTheirStatusAndMinutes) {
  // The times are out of order on purpose: the first minute comes from the third line and the last
  // from the second, so both must be kept as minimum and maximum and not as first and last seen.
  HttpErrStats stats = ParseLines({
      "2024-05-14 08:12:41 192.0.2.10 1 10.0.0.4 443 HTTP/1.1 GET /a - 503 2 QueueFull Shop",
      "2024-05-14 09:00:00 192.0.2.10 1 10.0.0.4 443 HTTP/1.1 GET /a - - 2 QueueFull Shop",
      "2024-05-14 07:30:59 192.0.2.10 1 10.0.0.4 443 HTTP/1.1 GET /a - 5x3 2 QueueFull Shop",
      "2024-05-14 07:45:00 192.0.2.10 1 10.0.0.4 443 HTTP/1.1 GET /a - 0503 2 Timer_AppPool Shop",
      "2024-05-14 07:46:00 192.0.2.10 1 10.0.0.4 443 HTTP/1.1 GET /a - 099 2 Timer_AppPool -",
  });
  const HttpErrReasonStats* full = Find(stats.reasons, "QueueFull");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->count, 3u);
  EXPECT_EQ(full->status, 503);  // "-" and non-digits leave it
  EXPECT_EQ(full->firstMinute, Stamp(2024, 5, 14, 7, 30));
  EXPECT_EQ(full->lastMinute, Stamp(2024, 5, 14, 9, 0));
  const HttpErrReasonStats* timer = Find(stats.reasons, "Timer_AppPool");
  ASSERT_NE(timer, nullptr);
  // Neither 0503, which has four digits, nor 099, which is below 100, is taken as a status; 0
  // means that none has been seen.
  EXPECT_EQ(timer->status, 0);

  // A queue gathers all categories, so its range spans the QueueFull lines and the Timer_AppPool
  // line alike.
  const HttpErrQueueStats* shop = Find(stats.queues, "Shop");
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(shop->byCategory[kHttpErrServiceUnavailable], 3u);
  EXPECT_EQ(shop->byCategory[kHttpErrTimeout], 1u);
  EXPECT_EQ(shop->firstMinute, Stamp(2024, 5, 14, 7, 30));
  EXPECT_EQ(shop->lastMinute, Stamp(2024, 5, 14, 9, 0));
  EXPECT_EQ(stats.queues.count(), 1u);  // "-" is no queue
}

TEST(ParseHttpErrLine, ParseCategoryTracksClientsAndUrls) {
  // 600 characters, so the "b" added in the second line lies past the 512 bytes that are kept and
  // both lines fall on one key.
  std::string url = "/" + std::string(599, 'a');
  HttpErrStats stats = ParseLines({
      "2024-05-14 08:13:05 10.0.0.7 40022 10.0.0.4 80 HTTP/1.1 GET " + url + " - 400 - BadRequest -",
      "2024-05-14 08:13:06 10.0.0.7 40023 10.0.0.4 80 HTTP/1.1 GET " + url + "b - 400 - BadRequest -",
      "2024-05-14 08:13:07 - 40023 10.0.0.4 80 HTTP/1.1 GET - - 400 - Hostname -",
      "2024-05-14 08:13:08 10.0.0.8 40024 10.0.0.4 80 HTTP/1.1 GET /x - 503 - AppOffline -",
  });
  EXPECT_EQ(stats.byCategory[kHttpErrParse], 3u);
  EXPECT_EQ(Entries(stats.parseClients).size(), 1u);
  ASSERT_NE(Find(stats.parseClients, "10.0.0.7"), nullptr);
  EXPECT_EQ(*Find(stats.parseClients, "10.0.0.7"), 2u);
  EXPECT_EQ(Entries(stats.parseUrls).size(), 1u);  // both URLs share their first 512 bytes
  ASSERT_NE(Find(stats.parseUrls, url.substr(0, 512)), nullptr);
  EXPECT_EQ(*Find(stats.parseUrls, url.substr(0, 512)), 2u);
}

// What the tables keep of a line holds no card number or secret in clear:
// every URL, reason, queue and client key goes through the masks.
TEST(ParseHttpErrLine, TablesHoldNoCardNumberOrSecret) {
  const std::string card = "4111111111111111";
  const std::string head = "2024-05-14 08:13:05 10.0.0.7 1 10.0.0.4 80 HTTP/1.1 GET ";
  // Each line puts the sensitive text in another place: query, path, percent-encoded parameter
  // name, queue, reason and client. The queue and reason lines are not in the parse category, so
  // their URL /y is not kept at all.
  HttpErrStats stats = ParseLines({
      head + "/pay?card=" + card + "&password=Hunter2secret - 400 - BadRequest -",
      head + "/shop;jsessionid=0AF3C2B1D4/" + card + " - 400 - Verb -",
      head + "/x?api%5Fkey=k3y&c=4111-1111-1111-1111 - 400 - Hostname -",
      head + "/y - 503 - AppOffline Pool" + card,
      head + "/y - 400 - Reason" + card + " -",
      "2024-05-14 08:13:10 " + card + " 6 10.0.0.4 80 HTTP/1.1 GET /z - 400 - BadRequest -",
  });
  // Going through Entries puts the keys in sorted order, so the list below does not depend on the
  // slots. A masked card keeps its first six and last four digits, and the dashes between them
  // stay where they were.
  std::vector<std::string> urls;
  for (const auto& [key, count] : Entries(stats.parseUrls)) urls.push_back(key);
  EXPECT_EQ(urls, (std::vector<std::string>{"/pay?card=411111******1111&password=********",
                                            "/shop;jsessionid=********/411111******1111",
                                            "/x?api%5Fkey=********&c=4111-11**-****-1111", "/z"}));
  std::vector<std::string> keys = urls;
  for (const auto& [key, count] : Entries(stats.parseClients)) keys.push_back(key);
  for (const auto& [key, count] : Entries(stats.reasons)) keys.push_back(key);
  for (const auto& [key, count] : Entries(stats.queues)) keys.push_back(key);
  EXPECT_EQ(keys.size(), 4u + 2u + 5u + 1u) << ::testing::PrintToString(keys);
  EXPECT_NE(Find(stats.parseClients, "411111******1111"), nullptr);
  EXPECT_NE(Find(stats.queues, "Pool411111******1111"), nullptr);
  EXPECT_NE(Find(stats.reasons, "Reason411111******1111"), nullptr);
  for (const std::string& key : keys) {
    for (const char* secret : {card.c_str(), "Hunter2", "0AF3C2", "k3y", "4111-1111"}) {
      EXPECT_EQ(key.find(secret), std::string::npos) << key;
    }
  }
}

TEST(ParseHttpErrLine, DaysAndMinutes) {
  // The last line goes back to the 14th after the 15th has begun. It must find the day that exists
  // and add to it, not open a second one for the same date.
  HttpErrStats stats = ParseLines({
      "2024-05-14 23:59:01 192.0.2.46 1 10.0.0.4 443 - - - - - - Client_Reset -",
      "2024-05-14 23:59:58 192.0.2.46 2 10.0.0.4 443 - - - - - - Client_Reset -",
      "2024-05-15 00:00:03 192.0.2.46 3 10.0.0.4 443 - - - - - - Client_Reset -",
      "2024-05-14 23:59:59 192.0.2.46 4 10.0.0.4 443 - - - - - - Timer_ConnectionIdle -",
  });
  ASSERT_EQ(stats.days.size(), 2u);
  EXPECT_EQ(stats.days[0].date, 20240514u);
  EXPECT_EQ(stats.days[1].date, 20240515u);
  // A day has its full set of minute and category slots at once, so any minute can be indexed
  // without a size check.
  EXPECT_EQ(stats.days[0].counts.size(), kHttpErrDayCounts);
  EXPECT_EQ(DayCount(stats, 20240514, 23, 59, kHttpErrDropped), 2u);
  EXPECT_EQ(DayCount(stats, 20240514, 23, 59, kHttpErrIdle), 1u);
  EXPECT_EQ(DayCount(stats, 20240515, 0, 0, kHttpErrDropped), 1u);
  EXPECT_EQ(stats.byCategory[kHttpErrDropped], 3u);
  EXPECT_EQ(stats.byCategory[kHttpErrIdle], 1u);
}

// A window keeps the lines stamped within it, both ends inclusive to the
// second: the others count as outside it and nowhere else, while bad lines,
// which have no time, count as ever.
TEST(ScanHttpErr, LinesOutsideTheWindowCountOnlyAsSuch) {
  // Four dated lines, two on each side of midnight, and one line of garbage.
  const std::string content =
      "#Fields: date time c-ip c-port s-ip s-port cs-version cs-method cs-uri sc-status s-siteid s-reason\n"
      "2024-05-14 23:59:58 192.0.2.1 1 10.0.0.4 443 HTTP/1.1 GET /a 503 1 QueueFull\n"
      "2024-05-14 23:59:59 192.0.2.2 2 10.0.0.4 443 HTTP/1.1 GET /b 400 1 BadRequest\n"
      "garbage\n"
      "2024-05-15 00:00:00 192.0.2.3 3 10.0.0.4 443 - - - - - Client_Reset\n"
      "2024-05-15 00:00:03 192.0.2.4 4 10.0.0.4 443 - - - - - Timer_ConnectionIdle\n";
  const int64_t midnight = DaysFromCivil(2024, 5, 15) * 86400;
  constexpr int64_t kOpenSince = std::numeric_limits<int64_t>::min();
  constexpr int64_t kOpenUntil = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    TimeWindow window;
    uint64_t inside;
    std::vector<uint32_t> days;
  } cases[] = {
      {"none", {}, 4, {20240514, 20240515}},
      {"from midnight", {midnight, kOpenUntil}, 2, {20240515}},
      {"up to the second before midnight", {kOpenSince, midnight - 1}, 2, {20240514}},
      {"one second", {midnight - 1, midnight - 1}, 1, {20240514}},
      {"across midnight", {midnight - 1, midnight}, 2, {20240514, 20240515}},
      {"a year before", {midnight - 400 * 86400, midnight - 300 * 86400}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpErrStats stats;
    std::string error;
    // Pieces of 7 bytes also split the timestamps, so the window is tested on lines put together
    // from several reads.
    ASSERT_TRUE(ScanHttpErr(PiecesOf(content, 7), c.window, stats, error));
    // The garbage line counts in each case, hence the one more. Inside, outside and bad lines
    // together always make five.
    EXPECT_EQ(stats.lines, c.inside + 1);
    EXPECT_EQ(stats.badLines, 1u);
    EXPECT_EQ(stats.outsideWindow, 4 - c.inside);
    // Three separate sums of the same lines: one that fell outside but still reached the
    // categories, the reasons or the minutes would make its sum too large.
    uint64_t categories = 0, reasons = 0, minutes = 0;
    for (uint64_t count : stats.byCategory) categories += count;
    for (const auto& entry : stats.reasons) reasons += entry.payload.count;
    std::vector<uint32_t> days;
    for (const HttpErrDay& day : stats.days) {
      days.push_back(day.date);
      for (uint32_t count : day.counts) minutes += count;
    }
    EXPECT_EQ(categories, c.inside);
    EXPECT_EQ(reasons, c.inside);
    EXPECT_EQ(minutes, c.inside);
    // A day whose lines are all outside the window must not appear, not even with empty counts.
    EXPECT_EQ(days, c.days);
  }
}

TEST(ParseHttpErrLine, TokensBeyondThe32ndAreNotRead) {
  // With a directive naming s-reason as token 32 the reason is never reached.
  std::string fields = "#Fields: date time";
  // x2 to x31 fill indexes 2 to 31, which puts s-reason at index 32, the 33rd token. Only indexes
  // 0 to 31 of a line are read, so its reason is missing and the line is bad.
  for (int i = 2; i < 32; ++i) fields += " x" + std::to_string(i);
  fields += " s-reason";
  std::string line = "2024-05-14 08:00:00";
  for (int i = 2; i < 32; ++i) line += " v";
  line += " AppOffline";
  HttpErrStats stats = ParseLines({fields, line});
  EXPECT_EQ(stats.badLines, 1u);
}

TEST(ScanHttpErrFile, ModernLayoutFixture) {
  HttpErrStats stats;
  std::string error;
  ASSERT_TRUE(ScanHttpErrFile(TestData("httperr/httperr1.log"), {}, stats, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(stats.files, 1u);
  EXPECT_EQ(stats.bytes, ReadFile(TestData("httperr/httperr1.log")).size());
  EXPECT_EQ(stats.lines, 8u);
  EXPECT_EQ(stats.badLines, 0u);
  // The values add up to 8, the number of lines, because each good line belongs to exactly one
  // category.
  const uint64_t categories[kHttpErrCategoryCount] = {3, 1, 0, 2, 1, 1, 0};
  for (int c = 0; c < kHttpErrCategoryCount; ++c) EXPECT_EQ(stats.byCategory[c], categories[c]) << c;

  const HttpErrReasonStats* queueFull = Find(stats.reasons, "QueueFull");
  ASSERT_NE(queueFull, nullptr);
  EXPECT_EQ(queueFull->count, 2u);
  EXPECT_EQ(queueFull->status, 503);
  EXPECT_EQ(Find(stats.reasons, "URL")->status, 400);
  // No line with this reason gave a usable status.
  EXPECT_EQ(Find(stats.reasons, "Timer_ConnectionIdle")->status, 0);

  const HttpErrQueueStats* shop = Find(stats.queues, "Shop");
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(shop->byCategory[kHttpErrServiceUnavailable], 3u);
  EXPECT_EQ(shop->byCategory[kHttpErrAbandoned], 1u);
  EXPECT_EQ(shop->firstMinute, Stamp(2024, 5, 14, 8, 12));
  EXPECT_EQ(shop->lastMinute, Stamp(2024, 5, 14, 8, 15));
  EXPECT_EQ(stats.queues.count(), 1u);

  EXPECT_EQ(*Find(stats.parseClients, "203.0.113.77"), 2u);
  EXPECT_EQ(*Find(stats.parseUrls, "/%c0%af../winnt/system32/cmd.exe"), 1u);
  EXPECT_EQ(*Find(stats.parseUrls, "/scripts/..%255c../winnt/system32/cmd.exe"), 1u);

  ASSERT_EQ(stats.days.size(), 1u);
  EXPECT_EQ(DayCount(stats, 20240514, 8, 12, kHttpErrServiceUnavailable), 3u);
  EXPECT_EQ(DayCount(stats, 20240514, 8, 13, kHttpErrParse), 2u);
  EXPECT_EQ(DayCount(stats, 20240514, 8, 13, kHttpErrIdle), 1u);
}

TEST(ScanHttpErrFile, LegacyLayoutFixture) {
  HttpErrStats stats;
  std::string error;
  ASSERT_TRUE(ScanHttpErrFile(TestData("httperr/legacy.log"), {}, stats, error));
  EXPECT_EQ(stats.lines, 5u);
  EXPECT_EQ(stats.badLines, 0u);
  EXPECT_EQ(Find(stats.reasons, "AppOffline")->count, 2u);
  EXPECT_EQ(Find(stats.reasons, "AppOffline")->status, 503);
  EXPECT_EQ(Find(stats.reasons, "Verb")->status, 400);
  // The directive names s-queuename, so the 13-token lines have their queue.
  const HttpErrQueueStats* pool = Find(stats.queues, "DefaultAppPool");
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->byCategory[kHttpErrServiceUnavailable], 2u);
  EXPECT_EQ(pool->byCategory[kHttpErrDropped], 1u);
  EXPECT_EQ(*Find(stats.parseClients, "10.1.1.66"), 1u);
  EXPECT_EQ(*Find(stats.parseUrls, "/"), 1u);
  EXPECT_EQ(DayCount(stats, 20091102, 14, 21, kHttpErrTimeout), 1u);
}

// The error is a short key, not a message, and it is written only when none is there yet. Callers
// that scan several files into one string therefore keep the first failure.
TEST(ScanHttpErrFile, CannotOpen) {
  TempDir dir;
  HttpErrStats stats;
  std::string error;
  EXPECT_FALSE(ScanHttpErrFile(dir.File("missing.log"), {}, stats, error));
  EXPECT_EQ(error, "cannotRead");
  EXPECT_EQ(stats.files, 0u);

  std::string earlier = "zipDamaged";
  EXPECT_FALSE(ScanHttpErrFile(dir.File("missing.log"), {}, stats, earlier));
  EXPECT_EQ(earlier, "zipDamaged");  // the first error stays
}

TEST(ScanHttpErrFile, ReadFailureMidFileIsNotCompletion) {
  TempDir dir;
  const std::string line =
      "2024-05-14 08:12:41 192.0.2.10 1 10.0.0.4 443 HTTP/1.1 GET /a - 503 2 QueueFull Shop\r\n";
  std::string content;
  while (content.size() < kHttpErrReadSize + 100000) content += line;
  WriteFile(dir.File("httperr3.log"), content);

  platform::InjectFault(platform::FaultPoint::Read, 1, EIO);  // the first 4 MiB arrive, then the disk fails
  HttpErrStats stats;
  std::string error;
  // The file is longer than one read of kHttpErrReadSize, so the failure comes after a first block
  // that was good.
  EXPECT_FALSE(ScanHttpErrFile(dir.File("httperr3.log"), {}, stats, error));
  EXPECT_EQ(error, "cannotRead");
  // Files and bytes are added only when a scan completes, while the lines are counted as they are
  // read. After a failure the two no longer describe the same input.
  EXPECT_EQ(stats.files, 0u);
  EXPECT_EQ(stats.bytes, 0u);
  // The division drops the line that the end of the block cut in two: it counts neither as a line
  // nor as a bad one.
  EXPECT_EQ(stats.lines, kHttpErrReadSize / line.size());  // the lines of the first block stay counted
  EXPECT_EQ(stats.badLines, 0u);

  // The injected fault is used up by the first scan, so the same file now reads to its end.
  HttpErrStats whole;
  error.clear();
  ASSERT_TRUE(ScanHttpErrFile(dir.File("httperr3.log"), {}, whole, error));
  EXPECT_EQ(whole.lines, content.size() / line.size());
  EXPECT_EQ(whole.bytes, content.size());
}

TEST(ScanHttpErr, FailedReadKeepsWhatWasCounted) {
  int calls = 0;
  HttpErrRead read = [&](char* buffer, uint64_t, uint64_t& got) {
    if (++calls > 1) return false;
    // One whole line and the start of a second. As the next read fails, the fragment must not be
    // treated as a last line without a line end.
    std::string first = "2024-05-14 08:12:41 192.0.2.10 1 10.0.0.4 443 - - - - - - Client_Reset -\n2024-05";
    first.copy(buffer, first.size());
    got = first.size();
    return true;
  };
  HttpErrStats stats;
  std::string error;
  EXPECT_FALSE(ScanHttpErr(read, {}, stats, error));
  EXPECT_EQ(error, "cannotRead");
  EXPECT_EQ(stats.lines, 1u);
  EXPECT_EQ(stats.files, 0u);

  // A reader that claims more than it was given room for is a failed read.
  HttpErrRead liar = [](char*, uint64_t capacity, uint64_t& got) {
    got = capacity + 1;
    return true;
  };
  // Needed because an earlier error stays: the key left by the first scan would satisfy the check
  // below by itself.
  error.clear();
  EXPECT_FALSE(ScanHttpErr(liar, {}, stats, error));
  EXPECT_EQ(error, "cannotRead");
}

TEST(ScanHttpErr, PiecesOfAnySizeGiveOnePass) {
  const std::string content =
      ReadFile(TestData("httperr/httperr1.log")) + ReadFile(TestData("httperr/httperr2.log")) +
      "2024-05-15 00:09:00 192.0.2.61 50002 10.0.0.4 443 - - - - - - Timer_ConnectionIdle -";  // no line end
  HttpErrStats whole;
  std::string error;
  // The reference takes all the text in one read; the loop then compares smaller pieces with it.
  ASSERT_TRUE(ScanHttpErr(PiecesOf(content, content.size()), {}, whole, error));
  EXPECT_EQ(whole.lines, 14u);
  EXPECT_EQ(whole.byCategory[kHttpErrIdle], 2u);  // the last line without a line end is read
  EXPECT_EQ(whole.bytes, content.size());
  // Pieces of 1 byte put a boundary at every possible place, also between a carriage return and
  // its newline. The larger ones end at changing places within the lines.
  for (size_t piece : {1, 2, 7, 64, 333}) {
    HttpErrStats pieces;
    ASSERT_TRUE(ScanHttpErr(PiecesOf(content, piece), {}, pieces, error));
    ExpectSameStats(whole, pieces);
  }
}

TEST(ScanHttpErr, LongLinesAcrossReads) {
  // A line of 3 MB over three reads is read whole.
  const std::string url = "/" + std::string(3000000, 'u');
  const std::string content = "2024-05-14 08:13:05 10.0.0.7 1 10.0.0.4 80 HTTP/1.1 GET " + url +
                              " - 414 - URL_Length -\r\n"
                              "2024-05-14 08:13:06 10.0.0.7 2 10.0.0.4 80 HTTP/1.1 GET / - 400 - Verb -\r\n";
  HttpErrStats stats;
  std::string error;
  // Each piece is smaller than the first line, so its text has to be carried over twice. The
  // second line shows that reading goes on at the right place after it.
  ASSERT_TRUE(ScanHttpErr(PiecesOf(content, 1100000), {}, stats, error));
  EXPECT_EQ(stats.lines, 2u);
  EXPECT_EQ(stats.badLines, 0u);
  EXPECT_EQ(Find(stats.reasons, "URL_Length")->status, 414);
  EXPECT_EQ(*Find(stats.parseUrls, url.substr(0, 512)), 1u);
}

TEST(ScanHttpErr, LinesBeyondTheBufferAreOneBadLineEach) {
  const std::string ok = "2024-05-14 08:13:06 10.0.0.7 2 10.0.0.4 80 HTTP/1.1 GET / - 400 - Verb -";
  // One space and the padding bring the line to exactly kHttpErrReadSize, which is still accepted.
  // The padding is also a 15th token, and that shifts the reason to the "-" in front of it.
  std::string atLimit = ok + " " + std::string(kHttpErrReadSize - ok.size() - 1, 'x');
  ASSERT_EQ(atLimit.size(), kHttpErrReadSize);
  // 10 MB of one line, then a line that must still be read; then a line one
  // byte over the limit, cut by the end of the input.
  const std::string content =
      ok + std::string(10000000, 'x') + "\n" + ok + "\n" + atLimit + "\n" + atLimit + "y";
  // The first size fills the buffer with each read. The second does not divide it, so line ends
  // and buffer ends meet at other places.
  for (size_t piece : {size_t{kHttpErrReadSize}, size_t{1000003}}) {
    HttpErrStats stats;
    std::string error;
    ASSERT_TRUE(ScanHttpErr(PiecesOf(content, piece), {}, stats, error));
    // The 10 MB line and the one that is a byte too long are bad, while the line between and the
    // one at the limit are good. However many reads a long line takes, it counts once.
    EXPECT_EQ(stats.lines, 4u);
    EXPECT_EQ(stats.badLines, 2u);
    EXPECT_EQ(Find(stats.reasons, "Verb")->count, 1u);
    EXPECT_EQ(stats.byCategory[kHttpErrOther], 1u);  // the reason of the line at the limit is "-"
    // Text that was dropped from the overlong lines still counts as bytes read.
    EXPECT_EQ(stats.bytes, content.size());
  }
}

TEST(HttpErrLineReader, CarriedTextStaysBounded) {
  HttpErrStats stats;
  // The last argument bounds the length of a line. At 16 all three lines are too long, and the
  // directive counts as a bad line because it is dropped before anyone looks at its "#".
  HttpErrLineReader reader(stats, {}, 16);
  reader.Feed("#Fields: date time s-reason\n");  // longer than the bound: one bad line
  reader.Feed("2024-05-14 08:1");
  reader.Feed("3:06 X\r\n2024-05-14");
  reader.Feed(" 08:13:07 Y");
  // The last line has no line end, so it stays held back until Finish, which must follow the last
  // Feed.
  reader.Finish();
  EXPECT_EQ(stats.lines, 3u);
  EXPECT_EQ(stats.badLines, 3u);

  HttpErrStats fits;
  // The same pieces with room for each line: the directive now sets three columns and counts as
  // nothing, and both split lines are put together again.
  HttpErrLineReader wide(fits, {}, 64);
  wide.Feed("#Fields: date time s-reason\n");
  wide.Feed("2024-05-14 08:1");
  wide.Feed("3:06 X\r\n2024-05-14");
  wide.Feed(" 08:13:07 Y");
  wide.Finish();
  EXPECT_EQ(fits.lines, 2u);
  EXPECT_EQ(fits.badLines, 0u);
  EXPECT_EQ(Find(fits.reasons, "X")->count, 1u);
  EXPECT_EQ(Find(fits.reasons, "Y")->count, 1u);
}

TEST(IsHttpErrFile, ByNameOrByFieldsDirective) {
  TempDir dir;
  // Only the last part of the path matters, after either kind of slash and in any case. None of
  // these first three needs to exist.
  EXPECT_TRUE(IsHttpErrFile("/var/log/HTTPERR/HTTPERR2.LOG"));  // by name alone, never opened
  EXPECT_TRUE(IsHttpErrFile("C:\\Windows\\System32\\LogFiles\\HTTPERR\\httperr12.log"));
  EXPECT_TRUE(IsHttpErrFile("httperr"));
  // This name does not begin with httperr, so the directive inside decides. The folder's name is
  // not enough, as noreason.log beside it shows.
  EXPECT_TRUE(IsHttpErrFile(TestData("httperr/legacy.log")));
  EXPECT_FALSE(IsHttpErrFile(TestData("httperr/noreason.log")));
  EXPECT_FALSE(IsHttpErrFile(dir.File("httper.log")));
  EXPECT_FALSE(IsHttpErrFile(dir.File("missing.log")));

  // One directive with s-reason is enough, even when an earlier one lacks it, but the name must
  // stand on the directive's own line.
  WriteFile(dir.File("second.log"), "#Fields: date time\n#Fields: date time s-reason\n");
  EXPECT_TRUE(IsHttpErrFile(dir.File("second.log")));
  WriteFile(dir.File("short.log"), "#Fields");
  EXPECT_FALSE(IsHttpErrFile(dir.File("short.log")));
  WriteFile(dir.File("other-line.log"), "#Fields: date time\ns-reason\n");
  EXPECT_FALSE(IsHttpErrFile(dir.File("other-line.log")));
  // Only the first 64 KiB are looked at.
  WriteFile(dir.File("late.log"), std::string(65536, '\n') + "#Fields: date time s-reason\n");
  EXPECT_FALSE(IsHttpErrFile(dir.File("late.log")));
}

TEST(MergeHttpErrStats, SplitFilesEqualOnePass) {
  // Scanning adds to the stats it is given, so three scans into one object give the reference for
  // three separate stats merged in the same order.
  HttpErrStats onePass;
  std::string error;
  ASSERT_TRUE(ScanHttpErrFile(TestData("httperr/httperr1.log"), {}, onePass, error));
  ASSERT_TRUE(ScanHttpErrFile(TestData("httperr/httperr2.log"), {}, onePass, error));
  ASSERT_TRUE(ScanHttpErrFile(TestData("httperr/legacy.log"), {}, onePass, error));

  HttpErrStats total;
  for (const char* name : {"httperr/httperr1.log", "httperr/httperr2.log", "httperr/legacy.log"}) {
    HttpErrStats file;
    ASSERT_TRUE(ScanHttpErrFile(TestData(name), {}, file, error));
    MergeHttpErrStats(total, file);
  }
  ExpectSameStats(onePass, total);
  // Days stand in the order in which they were first seen and are not sorted: 2009 comes last
  // because its file does.
  ASSERT_EQ(total.days.size(), 3u);
  EXPECT_EQ(total.days[0].date, 20240514u);
  EXPECT_EQ(total.days[1].date, 20240515u);
  EXPECT_EQ(total.days[2].date, 20091102u);
  EXPECT_EQ(total.files, 3u);
}

TEST(MergeHttpErrStats, Rules) {
  HttpErrStats into = ParseLines({
      "2024-05-14 08:00:00 10.0.0.7 1 s 80 HTTP/1.1 GET /x - - - QueueFull Pool",
      "2024-05-15 08:00:00 10.0.0.7 1 s 80 HTTP/1.1 GET /x - 400 - BadRequest Pool",
  });
  HttpErrStats from = ParseLines({
      "2024-05-16 09:00:00 10.0.0.7 1 s 80 HTTP/1.1 GET /x - 503 - QueueFull Pool",
      "2024-05-14 08:00:00 10.0.0.9 1 s 80 HTTP/1.1 GET /x - 400 - BadRequest Other",
      "2024-05-13 07:00:00 10.0.0.7 1 s 80 HTTP/1.1 GET /x - 503 - QueueFull Pool",
  });
  // The second argument is added into the first. Both have 14 May and the keys QueueFull,
  // BadRequest and Pool, while Other and two of the days are new.
  MergeHttpErrStats(into, from);
  EXPECT_EQ(into.lines, 5u);
  EXPECT_EQ(into.byCategory[kHttpErrServiceUnavailable], 3u);
  EXPECT_EQ(into.byCategory[kHttpErrParse], 2u);

  const HttpErrReasonStats* full = Find(into.reasons, "QueueFull");
  EXPECT_EQ(full->count, 3u);
  EXPECT_EQ(full->status, 503);  // into had none
  // The range widens at both ends: from brings the earlier minute of the 13th and the later one of
  // the 16th.
  EXPECT_EQ(full->firstMinute, Stamp(2024, 5, 13, 7, 0));
  EXPECT_EQ(full->lastMinute, Stamp(2024, 5, 16, 9, 0));
  const HttpErrQueueStats* pool = Find(into.queues, "Pool");
  EXPECT_EQ(pool->byCategory[kHttpErrServiceUnavailable], 3u);
  EXPECT_EQ(pool->byCategory[kHttpErrParse], 1u);
  EXPECT_EQ(pool->firstMinute, Stamp(2024, 5, 13, 7, 0));
  EXPECT_NE(Find(into.queues, "Other"), nullptr);
  EXPECT_EQ(*Find(into.parseClients, "10.0.0.7"), 1u);
  EXPECT_EQ(*Find(into.parseClients, "10.0.0.9"), 1u);
  EXPECT_EQ(*Find(into.parseUrls, "/x"), 2u);

  // Shared days add up; the others follow in from's order.
  ASSERT_EQ(into.days.size(), 4u);
  const uint32_t dates[] = {20240514, 20240515, 20240516, 20240513};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(into.days[i].date, dates[i]);
  EXPECT_EQ(DayCount(into, 20240514, 8, 0, kHttpErrServiceUnavailable), 1u);
  EXPECT_EQ(DayCount(into, 20240514, 8, 0, kHttpErrParse), 1u);

  // The status of into wins over from's once it has one.
  HttpErrStats later =
      ParseLines({"2024-05-16 09:00:00 10.0.0.7 1 s 80 HTTP/1.1 GET /x - 500 - QueueFull Pool"});
  // A status is taken over only where none is set, so the order of merging decides which of two
  // different ones stays: 503 from before, not this 500.
  MergeHttpErrStats(into, later);
  EXPECT_EQ(Find(into.reasons, "QueueFull")->status, 503);
}

TEST(HttpErrPayloads, StoredLayoutAndMergeOnRead) {
  HttpErrStats stats = ParseLines({
      "2024-05-14 08:00:00 10.0.0.7 1 s 80 HTTP/1.1 GET /x - 503 - QueueFull Pool",
      "2024-05-14 08:05:00 10.0.0.7 1 s 80 HTTP/1.1 GET /x - - - Timer_AppPool Pool",
  });
  std::string reasons;
  WriteTable(reasons, stats.reasons);
  // 8 bytes for the table, then for each entry 12 bytes, the key and a payload of 24: 8 + 45 + 49
  // = 102.
  EXPECT_EQ(reasons.size(), 8u + (12 + 9 + 24) + (12 + 13 + 24));
  std::string queues;
  WriteTable(queues, stats.queues);
  // The payload of a queue is seven 8-byte counts and two 4-byte minutes, 56 + 8 = 64. Pool is the
  // only entry, so its payload is the end of the bytes, which the comparison below relies on.
  ASSERT_EQ(queues.size(), 8u + 12 + 4 + 64);
  // Pool: byCategory[0] = 1 and [4] = 1, first and last minute.
  std::string expected;
  for (uint64_t v : {1, 0, 0, 0, 1, 0, 0}) AppendU64(expected, v);
  AppendU32(expected, Stamp(2024, 5, 14, 8, 0));
  AppendU32(expected, Stamp(2024, 5, 14, 8, 5));
  EXPECT_EQ(queues.substr(queues.size() - 64), expected);

  // Read into a table that already has the key: merged by the payload rules.
  HttpErrStats target =
      ParseLines({"2024-05-13 08:00:00 10.0.0.7 1 s 80 HTTP/1.1 GET /x - - - QueueFull Pool"});
  // Reading does not clear the table: the QueueFull already there gets 1 + 1 = 2 lines and the
  // stored status, and keeps its earlier first minute. Timer_AppPool is simply added.
  ByteReader reader(reasons);
  ReadTableInto(reader, target.reasons);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.Remaining(), 0u);
  const HttpErrReasonStats* full = Find(target.reasons, "QueueFull");
  EXPECT_EQ(full->count, 2u);
  EXPECT_EQ(full->status, 503);
  EXPECT_EQ(full->firstMinute, Stamp(2024, 5, 13, 8, 0));
  EXPECT_EQ(full->lastMinute, Stamp(2024, 5, 14, 8, 0));
  EXPECT_EQ(Find(target.reasons, "Timer_AppPool")->count, 1u);

  HttpErrStats queuesBack;
  ByteReader queueReader(queues);
  ReadTableInto(queueReader, queuesBack.queues);
  EXPECT_EQ(Entries(queuesBack.queues), Entries(stats.queues));

  // Cut short: the reader fails.
  ByteReader cut(std::string_view(reasons).substr(0, reasons.size() - 1));
  HttpErrStats partial;
  ReadTableInto(cut, partial.reasons);
  // One missing byte in the last payload must show on the reader, so callers have to ask failed()
  // after reading a table.
  EXPECT_TRUE(cut.failed());
}

}  // namespace
}  // namespace tarv
