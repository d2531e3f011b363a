#pragma once

// Builds analyses of generated traffic for the summary tests and compares two
// analyses member by member: tables by key (their slot order may differ),
// days by date, file-node lists as a multiset.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/summary_file.h"
#include "tests/analysis/record_mix.h"

namespace tarv::test {

// Items 1 to 13 of a summary of that version: empty texts, made at 1, no
// scan counters and no field sections.
inline std::string EmptyHeader(uint32_t version, uint64_t scanBytes = uint64_t{1} << 40) {
  std::string bytes;
  AppendBytes(bytes, kSummaryMagic);
  AppendU32(bytes, version);
  for (int text = 0; text < 4; ++text) AppendU32(bytes, 0);  // machine, path, site, file name
  // Made in 2100, after the days of every fixture.
  for (int64_t value : {int64_t{0}, int64_t{0}, int64_t{4102444800}}) AppendI64(bytes, value);  // period, made at
  for (int counter = 0; counter < 3; ++counter) AppendU64(bytes, scanBytes);  // bytes, read, unpacked
  AppendU32(bytes, 0);  // field sections
  return bytes;
}

// A summary of an empty analysis as version 5 wrote it, at full widths.
inline std::string EmptyFullWidthSummary() {
  std::string bytes = EmptyHeader(kFullWidthSummaryVersion);
  for (int counter = 0; counter < 18; ++counter) AppendU64(bytes, 0);
  for (uint32_t length : {4u, 22u, 8u}) {
    AppendU32(bytes, length);
    for (uint32_t i = 0; i < length; ++i) AppendU64(bytes, 0);
  }
  for (uint32_t length : {1000u, 896u}) {  // status counts and times without runs
    AppendU32(bytes, length);
    AppendU32(bytes, 0);
  }
  AppendU64(bytes, 0);                                   // days
  for (int table = 0; table < 23; ++table) AppendU64(bytes, 0);
  for (int sketch = 0; sketch < 2; ++sketch) {
    AppendU32(bytes, 16384);
    AppendU32(bytes, 0);
  }
  for (int counter = 0; counter < 4; ++counter) AppendU64(bytes, 0);  // the error log's
  AppendU32(bytes, 7);
  for (int category = 0; category < 7; ++category) AppendU64(bytes, 0);
  for (int table = 0; table < 4; ++table) AppendU64(bytes, 0);
  AppendU64(bytes, 0);  // error-log days
  AppendU64(bytes, 0);  // file node lists
  return bytes;
}

// A summary as version 6 writes it, made of parts given as bytes: the
// header empty, every counter 0 but the lines, every series and sketch empty;
// each part is its count (a varint) and its records in the packed forms.
struct PackedParts {
  uint64_t lines = 0;
  uint64_t badLines = 0;
  // When given: the header's 18 counters in their order (lines and bad
  // lines among them) and the four attack categories.
  std::vector<uint64_t> counters = {};
  std::vector<uint64_t> attacks = {};
  std::string statuses = std::string(1, '\0');  // the status counts as packed runs
  std::string days = std::string(1, '\0');
  std::string endpoints = std::string(1, '\0');
  uint64_t errorLines = 0;
  std::string errorDays = std::string(1, '\0');
  uint64_t scanBytes = uint64_t{1} << 40;  // what the scan read, which bounds the lines
};

inline void AppendVarints(std::string& out, std::initializer_list<uint64_t> values) {
  for (uint64_t v : values) {
    for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    out.push_back(static_cast<char>(v));
  }
}

// The head of a packed series of one run of one value at its origin.
inline constexpr uint64_t kOneRunOfOneValue = 6;

// The days part of a packed summary: count days from firstDay on, each a day
// after the one before, with the status minutes given (packed runs) and no
// other series; nodes follow each day's series.
inline std::string PackedDays(int64_t firstDay, uint64_t count, const std::string& status,
                              const std::string& nodes = std::string(1, '\0')) {
  auto zigzag = [](int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); };
  std::string out;
  AppendVarints(out, {count});
  for (uint64_t d = 0; d < count; ++d) {
    AppendVarints(out, {zigzag(d == 0 ? firstDay : 1), 0});
    out += status + std::string(7, '\0') + nodes;
  }
  return out;
}

inline std::string PackedSummary(const PackedParts& parts) {
  std::string bytes = EmptyHeader(kPackedSummaryVersion, parts.scanBytes);
  if (parts.counters.empty()) {
    AppendVarints(bytes, {0, parts.lines, parts.badLines});  // outside the window, lines, bad lines
    bytes.append(15, '\0');                                  // the other counters
  } else {
    for (uint64_t counter : parts.counters) AppendVarints(bytes, {counter});
  }
  AppendVarints(bytes, {4});
  if (parts.attacks.empty()) bytes.append(4, '\0');
  for (uint64_t category : parts.attacks) AppendVarints(bytes, {category});
  for (uint64_t length : {22u, 8u}) {
    AppendVarints(bytes, {length});
    bytes.append(length, '\0');
  }
  bytes += parts.statuses;
  bytes.append(1, '\0');  // times without runs
  bytes += parts.days;
  bytes += parts.endpoints;
  bytes.append(22, '\0');  // the other tables
  bytes.append(2, '\0');   // sketches
  AppendVarints(bytes, {parts.errorLines, 0, 0, 0, 7});
  bytes.append(7 + 4, '\0');  // error-log categories and tables
  bytes += parts.errorDays;
  bytes.append(1, '\0');  // file node lists
  return bytes;
}

// Where its count of lines lies: the second of the counters after items 1
// to 13.
inline constexpr size_t kFullWidthLinesAt = 8 + 4 + 4 * 4 + 3 * 8 + 3 * 8 + 4 + 8;

// Where its day count lies: items 1 to 13 with empty strings and no
// sections, the 18 counters, then the counted arrays of 4, 22 and 8 u64, the
// status counts and times without runs.
inline constexpr size_t kFullWidthDaysAt =
    8 + 4 + 4 * 4 + 3 * 8 + 3 * 8 + 4 + 18 * 8 + (4 + 4 * 8) + (4 + 22 * 8) + (4 + 8 * 8) + 8 + 8;

// One log file's analysis: a realistic mix of `count` requests over `days`
// days, all logged by `machine` (its s-computername; empty: the lines name no
// server but carry s-ip), plus `errorLines` HTTP.sys error lines.
inline Analysis MixedFileAnalysis(uint64_t seed, size_t count, int days, const std::string& machine,
                                  bool namesServer, int errorLines) {
  Analysis a;
  RecordStore store;
  for (RecordFields& wanted : RealisticMix(count, seed, days)) {
    wanted.computerName = namesServer ? machine : "";
    AddRecord(a, store.Make(std::move(wanted)));
  }
  HttpErrColumns columns;
  HttpErrDayCache cache;
  const char* reasons[] = {"QueueFull", "Timer_ConnectionIdle", "BadRequest", "Connection_Dropped"};
  for (int i = 0; i < errorLines; ++i) {
    char line[256];
    std::snprintf(
        line, sizeof line,
        "2026-01-%02d %02d:%02d:00 10.0.%d.%d 50000 192.168.1.1 443 HTTP/1.1 GET /q%d 503 1 %s Pool%d",
        30 + i % 2, i % 24, i % 60, i % 3, i % 200, i % 7, reasons[(seed + i) % 4],
        static_cast<int>(seed % 3));
    ParseHttpErrLine(line, columns, a.httpErr, cache);
  }
  if (errorLines > 0) ++a.httpErr.files;
  NoteFileNodes(a);
  FinishAnalysis(a);
  return a;
}

// What a merge leaves to the order of its parts (the current minute of a
// client and the login windows of its risk entry) is set aside when analyses
// merged in different orders are compared.
inline void OrderFree(ClientStats& c) {
  c.currentMinute = kNoMinute;
  c.currentMinuteRequests = 0;
}
inline void OrderFree(ClientRisk& r) {
  r.window = kNoMinute;
  r.windowFailures = r.windowSuccesses = r.peakFailures = r.peakSuccesses = 0;
}
template <typename Payload>
void OrderFree(Payload&) {}

// With days, each row's days follow its payload.
template <typename Payload>
std::map<std::string, std::string> TableByKey(const FlatTable<Payload>& table, bool orderFree = false,
                                              const RowDayTable* days = nullptr) {
  std::map<std::string, std::string> byKey;
  std::optional<RowDayLists> lists;
  if (days != nullptr) lists.emplace(table, *days);
  for (const auto& entry : table) {
    std::string stored;
    AppendU64(stored, entry.hash);
    Payload payload = entry.payload;
    if (orderFree) OrderFree(payload);
    WritePayload(stored, payload);
    if (lists) AppendDayCounts(stored, lists->Of(entry.hash), 0);
    EXPECT_TRUE(byKey.emplace(std::string(entry.key), stored).second) << "key twice: " << entry.key;
  }
  return byKey;
}

template <typename Payload>
void ExpectSameTable(const FlatTable<Payload>& expected, const FlatTable<Payload>& actual, const char* name,
                     bool orderFree = false, const RowDayTable* expectedDays = nullptr,
                     const RowDayTable* actualDays = nullptr) {
  EXPECT_EQ(expected.count(), actual.count()) << name;
  EXPECT_TRUE(TableByKey(expected, orderFree, expectedDays) == TableByKey(actual, orderFree, actualDays)) << name;
}

inline void ExpectSameDay(const DayStats& e, const DayStats& a) {
  SCOPED_TRACE(e.date);
  EXPECT_EQ(e.statusMinutes, a.statusMinutes);
  EXPECT_EQ(e.bytesOutMinutes, a.bytesOutMinutes);
  EXPECT_EQ(e.bytesInMinutes, a.bytesInMinutes);
  EXPECT_TRUE(e.latencyMinutes == a.latencyMinutes);
  EXPECT_EQ(e.requestsPerSecond, a.requestsPerSecond);
  EXPECT_EQ(e.concurrencyDeltas, a.concurrencyDeltas);
  EXPECT_EQ(e.hourRegisters, a.hourRegisters);
  EXPECT_TRUE(e.clientSketch == a.clientSketch);
  ExpectSameTable(e.nodeMinutes, a.nodeMinutes, "nodeMinutes");
}

template <typename Day>
std::map<uint32_t, const Day*> DaysByDate(const std::vector<Day>& days) {
  std::map<uint32_t, const Day*> byDate;
  for (const Day& day : days)
    EXPECT_TRUE(byDate.emplace(day.date, &day).second) << "date twice: " << day.date;
  return byDate;
}

inline void ExpectSameHttpErr(const HttpErrStats& e, const HttpErrStats& a) {
  EXPECT_EQ(e.lines, a.lines);
  EXPECT_EQ(e.badLines, a.badLines);
  EXPECT_EQ(e.files, a.files);
  EXPECT_EQ(e.bytes, a.bytes);
  EXPECT_TRUE(std::equal(std::begin(e.byCategory), std::end(e.byCategory), std::begin(a.byCategory)));
  EXPECT_TRUE(std::equal(std::begin(e.cutByCategory), std::end(e.cutByCategory), std::begin(a.cutByCategory)));
  EXPECT_EQ(e.farDayLines, a.farDayLines);
  ExpectSameTable(e.reasons, a.reasons, "reasons");
  ExpectSameTable(e.queues, a.queues, "queues");
  ExpectSameTable(e.parseClients, a.parseClients, "parseClients");
  ExpectSameTable(e.parseUrls, a.parseUrls, "parseUrls");
  auto expectedDays = DaysByDate(e.days);
  auto actualDays = DaysByDate(a.days);
  ASSERT_EQ(expectedDays.size(), actualDays.size());
  for (const auto& [date, day] : expectedDays) {
    ASSERT_TRUE(actualDays.count(date)) << date;
    EXPECT_EQ(day->counts, actualDays[date]->counts) << date;
  }
}

// Everything a summary keeps; with orderFree, apart from what depends on the
// order in which parts were merged.
inline void ExpectSameAnalysis(const Analysis& e, const Analysis& a, bool orderFree = false) {
  const uint64_t Analysis::*counters[] = {
      &Analysis::outsideWindow,    &Analysis::lines,          &Analysis::badLines,
      &Analysis::fieldsDirectives, &Analysis::outOfOrder,     &Analysis::timeTakenSum,
      &Analysis::timeTakenCount,   &Analysis::bytesOutSum,    &Analysis::bytesOutCount,
      &Analysis::bytesInSum,       &Analysis::bytesInCount,   &Analysis::attackRequests,
      &Analysis::cardRequests,     &Analysis::secretRequests, &Analysis::sensitiveRequests,
      &Analysis::sensitiveServed,  &Analysis::adminRequests,  &Analysis::linesRead,
      &Analysis::attackSql,        &Analysis::attackScript,   &Analysis::attackTraversal,
      &Analysis::attackCommand};
  for (size_t i = 0; i < std::size(counters); ++i)
    EXPECT_EQ(e.*counters[i], a.*counters[i]) << "counter " << i;
  EXPECT_TRUE(std::equal(std::begin(e.fieldCounts), std::end(e.fieldCounts), std::begin(a.fieldCounts)));
  EXPECT_TRUE(std::equal(std::begin(e.methodCounts), std::end(e.methodCounts), std::begin(a.methodCounts)));
  EXPECT_TRUE(std::equal(std::begin(e.cutRequests), std::end(e.cutRequests), std::begin(a.cutRequests)));
  EXPECT_TRUE(std::equal(std::begin(e.farDayRequests), std::end(e.farDayRequests), std::begin(a.farDayRequests)));
  EXPECT_EQ(e.statusCounts, a.statusCounts);
  EXPECT_EQ(e.responseTimes, a.responseTimes);

  auto expectedDays = DaysByDate(e.days);
  auto actualDays = DaysByDate(a.days);
  ASSERT_EQ(expectedDays.size(), actualDays.size());
  for (const auto& [date, day] : expectedDays) {
    ASSERT_TRUE(actualDays.count(date)) << date;
    ExpectSameDay(*day, *actualDays[date]);
  }

  ExpectSameTable(e.endpoints, a.endpoints, "endpoints");
  ExpectSameTable(e.endpointDays, a.endpointDays, "endpointDays");
  ExpectSameTable(e.clients, a.clients, "clients", orderFree, &e.clientDays, &a.clientDays);
  ExpectSameTable(e.clientRisk, a.clientRisk, "clientRisk", orderFree);
  ExpectSameTable(e.userAgents, a.userAgents, "userAgents", false, &e.userAgentDays, &a.userAgentDays);
  ExpectSameTable(e.referrerHosts, a.referrerHosts, "referrerHosts");
  ExpectSameTable(e.referrerLinks, a.referrerLinks, "referrerLinks");
  ExpectSameTable(e.brokenLinks, a.brokenLinks, "brokenLinks");
  ExpectSameTable(e.queryParameters, a.queryParameters, "queryParameters");
  ExpectSameTable(e.campaigns, a.campaigns, "campaigns");
  ExpectSameTable(e.secretParameters, a.secretParameters, "secretParameters");
  ExpectSameTable(e.secretValues, a.secretValues, "secretValues");
  ExpectSameTable(e.cardEndpoints, a.cardEndpoints, "cardEndpoints");
  ExpectSameTable(e.cardNumbers, a.cardNumbers, "cardNumbers");
  ExpectSameTable(e.ports, a.ports, "ports");
  ExpectSameTable(e.protocolVersions, a.protocolVersions, "protocolVersions");
  ExpectSameTable(e.attacks, a.attacks, "attacks");
  ExpectSameTable(e.users, a.users, "users");
  ExpectSameTable(e.fileTypes, a.fileTypes, "fileTypes");
  ExpectSameTable(e.statusCombos, a.statusCombos, "statusCombos", false, &e.statusComboDays, &a.statusComboDays);
  ExpectSameTable(e.nodes, a.nodes, "nodes");
  ExpectSameTable(e.sites, a.sites, "sites");
  ExpectSameTable(e.hosts, a.hosts, "hosts");

  EXPECT_TRUE(e.clientSketch.registers == a.clientSketch.registers);
  EXPECT_TRUE(e.sessionSketch.registers == a.sessionSketch.registers);
  ExpectSameHttpErr(e.httpErr, a.httpErr);

  auto sorted = [](std::vector<std::vector<uint64_t>> lists) {
    std::sort(lists.begin(), lists.end());
    return lists;
  };
  EXPECT_EQ(sorted(e.fileNodes), sorted(a.fileNodes));
}

}  // namespace tarv::test
