#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/summary_file.h"
#include "tests/analysis/record_mix.h"
#include "tests/support/log_bytes.h"

namespace tarv {
namespace {

using test::RecordFields;
using test::RecordStore;

// A table as key -> payload bytes in the summary layout, so that payloads
// compare field by field whatever the slot order.
template <typename Payload>
std::map<std::string, std::string> ByKey(const FlatTable<Payload>& table) {
  std::map<std::string, std::string> out;
  for (const auto& e : table) {
    std::string bytes;
    WritePayload(bytes, e.payload);
    out[std::string(e.key)] = bytes;
  }
  return out;
}

std::map<std::string, ClientStats> ClientsByKey(const FlatTable<ClientStats>& table) {
  std::map<std::string, ClientStats> out;
  for (const auto& e : table) out[std::string(e.key)] = e.payload;
  return out;
}

std::map<std::string, std::vector<uint32_t>> RiskCounts(const FlatTable<ClientRisk>& table) {
  std::map<std::string, std::vector<uint32_t>> out;
  for (const auto& e : table) {
    const ClientRisk& r = e.payload;
    out[std::string(e.key)] = {r.notFound, r.sensitiveHits, r.attackHits, r.loginPosts, r.loginFailures};
  }
  return out;
}

void ExpectSameDay(const DayStats& x, const DayStats& y) {
  EXPECT_EQ(x.statusMinutes, y.statusMinutes);
  EXPECT_EQ(x.bytesOutMinutes, y.bytesOutMinutes);
  EXPECT_EQ(x.bytesInMinutes, y.bytesInMinutes);
  EXPECT_TRUE(x.latencyMinutes == y.latencyMinutes);
  EXPECT_TRUE(x.requestsPerSecond == y.requestsPerSecond);
  EXPECT_TRUE(x.concurrencyDeltas == y.concurrencyDeltas);
  EXPECT_TRUE(x.hourRegisters == y.hourRegisters);
  EXPECT_TRUE(x.clientSketch == y.clientSketch);
  EXPECT_EQ(ByKey(x.nodeMinutes), ByKey(y.nodeMinutes));
}

// The lines of a sample entry as (source, line number, text) in reading order.
std::vector<std::string> LinesOf(const Analysis& a, const StoredLine* lines, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const StoredLine& l = lines[i];
    std::string text = l.textIndex ? a.lineTexts.at(l.textIndex - 1) : "";
    out.push_back(std::to_string(l.sourceIndex) + ":" + std::to_string(l.lineNumber) + ":" + text);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What must agree between one pass and any merge of parts: everything but the
// working state, the order of days and slots, the clients' current minute and
// per-minute peak, the login windows and a late line at a part's start.
void ExpectSameAnalysis(const Analysis& one, const Analysis& merged, uint64_t parts) {
  EXPECT_EQ(one.lines, merged.lines);
  EXPECT_EQ(one.outsideWindow, merged.outsideWindow);
  EXPECT_EQ(one.badLines, merged.badLines);
  EXPECT_LE(merged.outOfOrder, one.outOfOrder);
  EXPECT_GE(merged.outOfOrder + parts - 1, one.outOfOrder);
  std::vector<uint64_t> x = {
      one.timeTakenSum,   one.timeTakenCount,    one.bytesOutSum,     one.bytesOutCount,
      one.bytesInSum,     one.bytesInCount,      one.attackRequests,  one.cardRequests,
      one.secretRequests, one.sensitiveRequests, one.sensitiveServed, one.adminRequests,
      one.attackSql,      one.attackScript,      one.attackTraversal, one.attackCommand};
  std::vector<uint64_t> y = {
      merged.timeTakenSum,   merged.timeTakenCount,    merged.bytesOutSum,     merged.bytesOutCount,
      merged.bytesInSum,     merged.bytesInCount,      merged.attackRequests,  merged.cardRequests,
      merged.secretRequests, merged.sensitiveRequests, merged.sensitiveServed, merged.adminRequests,
      merged.attackSql,      merged.attackScript,      merged.attackTraversal, merged.attackCommand};
  EXPECT_EQ(x, y);
  EXPECT_TRUE(std::equal(one.fieldCounts, one.fieldCounts + kFieldCount, merged.fieldCounts));
  EXPECT_TRUE(std::equal(one.methodCounts, one.methodCounts + kMethodCount, merged.methodCounts));
  EXPECT_EQ(one.statusCounts, merged.statusCounts);
  EXPECT_EQ(one.responseTimes, merged.responseTimes);

  ASSERT_EQ(one.days.size(), merged.days.size());
  for (const DayStats& d : one.days) {
    auto it = std::find_if(merged.days.begin(), merged.days.end(),
                           [&](const DayStats& m) { return m.date == d.date; });
    ASSERT_NE(it, merged.days.end()) << d.date;
    ExpectSameDay(d, *it);
  }

  EXPECT_EQ(ByKey(one.endpoints), ByKey(merged.endpoints));
  EXPECT_EQ(ByKey(one.endpointDays), ByKey(merged.endpointDays));
  auto c1 = ClientsByKey(one.clients), c2 = ClientsByKey(merged.clients);
  ASSERT_EQ(c1.size(), c2.size());
  for (const auto& [key, c] : c1) {
    const ClientStats& m = c2[key];
    EXPECT_EQ(c.requests, m.requests);
    EXPECT_EQ(c.bytesOut, m.bytesOut);
    EXPECT_EQ(c.clientErrors, m.clientErrors);
    EXPECT_EQ(c.serverErrors, m.serverErrors);
    EXPECT_EQ(c.firstMinute, m.firstMinute);
    EXPECT_EQ(c.lastMinute, m.lastMinute);
    EXPECT_LE(m.peakPerMinute, c.peakPerMinute);
  }
  EXPECT_EQ(RiskCounts(one.clientRisk), RiskCounts(merged.clientRisk));
  EXPECT_EQ(ByKey(one.userAgents), ByKey(merged.userAgents));
  EXPECT_EQ(ByKey(one.referrerHosts), ByKey(merged.referrerHosts));
  EXPECT_EQ(ByKey(one.referrerLinks), ByKey(merged.referrerLinks));
  EXPECT_EQ(ByKey(one.brokenLinks), ByKey(merged.brokenLinks));
  EXPECT_EQ(ByKey(one.queryParameters), ByKey(merged.queryParameters));
  EXPECT_EQ(ByKey(one.campaigns), ByKey(merged.campaigns));
  EXPECT_EQ(ByKey(one.secretParameters), ByKey(merged.secretParameters));
  EXPECT_EQ(ByKey(one.secretValues), ByKey(merged.secretValues));
  EXPECT_EQ(ByKey(one.cardEndpoints), ByKey(merged.cardEndpoints));
  EXPECT_EQ(ByKey(one.cardNumbers), ByKey(merged.cardNumbers));
  EXPECT_EQ(ByKey(one.ports), ByKey(merged.ports));
  EXPECT_EQ(ByKey(one.protocolVersions), ByKey(merged.protocolVersions));
  EXPECT_EQ(ByKey(one.attacks), ByKey(merged.attacks));
  EXPECT_EQ(ByKey(one.users), ByKey(merged.users));
  EXPECT_EQ(ByKey(one.fileTypes), ByKey(merged.fileTypes));
  EXPECT_EQ(ByKey(one.statusCombos), ByKey(merged.statusCombos));
  EXPECT_EQ(ByKey(one.nodes), ByKey(merged.nodes));
  EXPECT_EQ(ByKey(one.sites), ByKey(merged.sites));
  EXPECT_EQ(ByKey(one.hosts), ByKey(merged.hosts));
  EXPECT_TRUE(one.clientSketch.registers == merged.clientSketch.registers);
  EXPECT_TRUE(one.sessionSketch.registers == merged.sessionSketch.registers);

  // Below the budget every sample entry keeps the same count, the same first
  // three lines and the same three latest lines.
  ASSERT_EQ(one.samples.size(), merged.samples.size());
  for (size_t i = 0; i < one.samples.size(); ++i) {
    const LineSamples& s = one.samples[i];
    const LineSamples* m = FindOrAddSamples(const_cast<Analysis&>(merged), one.sampleKeys[i], false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(s.count, m->count);
    EXPECT_EQ(LinesOf(one, s.first, s.firstCount), LinesOf(merged, m->first, m->firstCount));
    EXPECT_EQ(LinesOf(one, s.last, s.lastCount), LinesOf(merged, m->last, m->lastCount));
  }
  EXPECT_EQ(one.lineSchemas, merged.lineSchemas);
}

// The sample store exactly as kept: entries in order with their keys, every
// stored line's fields, the texts and the schemas.
std::string SampleStore(const Analysis& a) {
  std::string out;
  auto add = [&out](uint64_t value) { out += std::to_string(value) + " "; };
  for (size_t i = 0; i < a.samples.size(); ++i) {
    const LineSamples& s = a.samples[i];
    add(i < a.sampleKeys.size() ? a.sampleKeys[i] : 0);
    add(s.count);
    add(s.ringPos);
    for (const StoredLine* lines : {s.first, s.last}) {
      for (int l = 0; l < kSampleLines; ++l) {
        for (uint64_t v : {lines[l].lineNumber, lines[l].offset, lines[l].schemaId, uint64_t{lines[l].length},
                           uint64_t{lines[l].sourceIndex}, uint64_t{lines[l].textIndex}}) {
          add(v);
        }
      }
    }
    add(s.firstCount);
    add(s.lastCount);
    out += "\n";
  }
  add(a.sampleBytes);
  add(a.loginSampleBytes);
  for (const std::string& text : a.lineTexts) out += text + "\n";
  for (const auto& [id, columns] : a.lineSchemas) {
    add(id);
    for (const std::string& column : columns) out += column + " ";
  }
  return out;
}

// Two finished analyses write the same summary, byte for byte, and keep the
// same sample store.
void ExpectSameResult(const Analysis& actual, const Analysis& expected, int32_t threads) {
  SummaryHeader header;
  header.madeAt = 1;
  std::string expectedBytes;
  std::string actualBytes;
  ASSERT_TRUE(WriteSummary(expected, test::WithLogBytes(), header, expectedBytes));
  ASSERT_TRUE(WriteSummary(actual, test::WithLogBytes(), header, actualBytes));
  EXPECT_TRUE(actualBytes == expectedBytes) << "threads " << threads;
  EXPECT_EQ(SampleStore(actual), SampleStore(expected)) << "threads " << threads;
}

struct Split {
  const char* name;
  std::vector<double> cuts;  // fractions of the records where a new part begins
};

class MergeSplits : public ::testing::TestWithParam<Split> {};

TEST_P(MergeSplits, PartsMergeToOnePass) {
  RecordStore store;
  std::vector<LogRecord> records;
  for (RecordFields& wanted : test::RealisticMix(30000, 11, 3)) records.push_back(store.Make(std::move(wanted)));

  auto one = std::make_unique<Analysis>();
  one->keepLineText = 1;
  for (const LogRecord& r : records) AddRecord(*one, r);
  FinishAnalysis(*one);
  // The mix reaches every group.
  ASSERT_EQ(one->days.size(), 3u);
  ASSERT_GT(one->outOfOrder, 0u);
  ASSERT_GT(one->cardRequests * one->secretRequests * one->attackRequests * one->sensitiveRequests, 0u);
  ASSERT_GT(one->referrerLinks.count() * one->brokenLinks.count() * one->campaigns.count(), 0u);
  ASSERT_GT(one->samples.size(), 100u);
  uint64_t loginFailures = 0;
  for (const auto& e : one->clientRisk) loginFailures += e.payload.loginFailures;
  ASSERT_GT(loginFailures, 0u);

  std::vector<size_t> bounds = {0};
  for (double cut : GetParam().cuts) bounds.push_back(static_cast<size_t>(cut * records.size()));
  bounds.push_back(records.size());
  std::vector<std::unique_ptr<Analysis>> parts;
  for (size_t p = 0; p + 1 < bounds.size(); ++p) {
    auto part = std::make_unique<Analysis>();
    part->keepLineText = 1;
    for (size_t i = bounds[p]; i < bounds[p + 1]; ++i) AddRecord(*part, records[i]);
    parts.push_back(std::move(part));
  }

  // In order, as the chunks of one file merge.
  auto inOrder = std::make_unique<Analysis>();
  for (const auto& part : parts) MergeAnalysis(*inOrder, *part);
  FinishAnalysis(*inOrder);

  // Spread over threads, member by member, every part's table at once: once
  // finished, the same bytes as in order, slot order, day order and sample
  // lines included.
  std::vector<Analysis*> partList;
  for (const auto& part : parts) partList.push_back(part.get());
  for (int32_t threads : {1, 3, 8}) {
    auto spread = std::make_unique<Analysis>();
    MergeAnalyses(*spread, partList, threads);
    FinishAnalysis(*spread);
    ExpectSameResult(*spread, *inOrder, threads);
  }

  ExpectSameAnalysis(*one, *inOrder, parts.size());
  // In order, the summary is that of one pass, byte for byte.
  SummaryHeader header;
  header.madeAt = 1;
  std::string onePass;
  std::string merged;
  ASSERT_TRUE(WriteSummary(*one, test::WithLogBytes(), header, onePass));
  ASSERT_TRUE(WriteSummary(*inOrder, test::WithLogBytes(), header, merged));
  EXPECT_TRUE(merged == onePass);

  // In reverse, as files finishing in any order merge; parts finished first.
  auto reversed = std::make_unique<Analysis>();
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    FinishAnalysis(**it);
    MergeAnalysis(*reversed, **it);
  }
  FinishAnalysis(*reversed);
  ExpectSameAnalysis(*one, *reversed, parts.size());
}

INSTANTIATE_TEST_SUITE_P(Splits, MergeSplits,
                         ::testing::Values(Split{"one", {}}, Split{"two", {0.5}}, Split{"three", {0.1, 0.8}},
                                           Split{"seven", {0.01, 0.02, 0.3, 0.31, 0.77, 0.9}},
                                           Split{"emptyPart", {0.4, 0.4}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Parts freed after the merge give their days' pages and their samples
// whole where the target has none; the merge must not tell. Empty parts come
// first, as the rests of a split scan do, and the dates run across parts, so
// that some pages are taken and some added to.
TEST(Merge, ReleasedPartsMergeAsKeptOnes) {
  RecordStore store;
  std::vector<LogRecord> records;
  for (RecordFields& wanted : test::RealisticMix(20000, 7, 3)) records.push_back(store.Make(std::move(wanted)));
  auto makeParts = [&] {
    std::vector<std::unique_ptr<Analysis>> parts;
    for (size_t p = 0; p < 5; ++p) {
      parts.push_back(std::make_unique<Analysis>());
      parts.back()->keepLineText = 1;
    }
    for (size_t i = 0; i < records.size(); ++i) AddRecord(*parts[2 + i * 3 / records.size()], records[i]);
    return parts;
  };
  auto kept = makeParts();
  auto released = makeParts();
  std::vector<Analysis*> keptList;
  std::vector<Analysis*> releasedList;
  for (const auto& part : kept) keptList.push_back(part.get());
  for (const auto& part : released) releasedList.push_back(part.get());
  ASSERT_GT(kept[3]->days.size() + kept[4]->days.size(), 2u);
  ASSERT_GT(kept[3]->samples.size(), 0u);

  for (int32_t threads : {1, 4}) {
    auto fromKept = std::make_unique<Analysis>();
    auto fromReleased = std::make_unique<Analysis>();
    MergeAnalyses(*fromKept, keptList, threads);
    MergeAnalyses(*fromReleased, releasedList, threads, true);
    for (const auto& part : released) EXPECT_TRUE(part->days.empty() && part->samples.empty());
    FinishAnalysis(*fromKept);
    FinishAnalysis(*fromReleased);
    ExpectSameResult(*fromReleased, *fromKept, threads);
    released = makeParts();
    releasedList.clear();
    for (const auto& part : released) releasedList.push_back(part.get());
  }
}

TEST(Merge, IntoAnEmptyAnalysisGivesThePart) {
  RecordStore store;
  auto part = std::make_unique<Analysis>();
  for (RecordFields& wanted : test::RealisticMix(3000, 5, 2)) AddRecord(*part, store.Make(std::move(wanted)));
  part->fieldsDirectives = 3;
  part->linesRead = 3010;
  auto empty = std::make_unique<Analysis>();
  MergeAnalysis(*empty, *part);
  EXPECT_EQ(empty->fieldsDirectives, 3u);
  EXPECT_EQ(empty->linesRead, 3010u);
  FinishAnalysis(*part);
  FinishAnalysis(*empty);
  ExpectSameAnalysis(*part, *empty, 1);
  // Days keep their order and every cache is empty after a merge.
  EXPECT_EQ(empty->days[0].date, part->days[0].date);
  EXPECT_EQ(empty->dayDate, kNoDate);
  EXPECT_EQ(empty->lastTime, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(empty->nodeCache.length, 0xFFFFFFFFu);
  EXPECT_EQ(empty->portCache.port, -1);
}

TEST(Merge, DaysSumOrAppend) {
  RecordStore store;
  auto a = std::make_unique<Analysis>();
  auto b = std::make_unique<Analysis>();
  AddRecord(*a, store.Make({.date = 20260131, .time = 5, .computerName = "N"}));
  AddRecord(*b, store.Make({.date = 20260202, .time = 7}));
  AddRecord(*b, store.Make({.date = 20260131, .time = 5, .computerName = "N"}));
  AddRecord(*b, store.Make({.date = 20260131, .time = 6, .computerName = "M"}));
  MergeAnalysis(*a, *b);
  ASSERT_EQ(a->days.size(), 2u);
  EXPECT_EQ(a->days[0].date, 20260131u);
  EXPECT_EQ(a->days[1].date, 20260202u);  // a new date goes to the end
  EXPECT_EQ(a->days[0].requestsPerSecond[5], 2u);
  EXPECT_EQ(a->days[0].requestsPerSecond[6], 1u);
  EXPECT_EQ(a->days[0].nodeMinutes.count(), 2u);
  // Adding goes on into the merged total.
  AddRecord(*a, store.Make({.date = 20260202, .time = 7, .computerName = "N"}));
  EXPECT_EQ(a->days[1].requestsPerSecond[7], 2u);
  EXPECT_EQ(a->days[1].nodeMinutes.count(), 1u);
}

// What a crafted summary can carry into a merge: concurrency deltas at the
// edge of their width add modulo 2^32, and links of other texts under one
// hash stay apart, so that no line can add to another's link.
TEST(Merge, HostileValuesFromSummaries) {
  auto a = std::make_unique<Analysis>();
  auto b = std::make_unique<Analysis>();
  a->days.emplace_back(20260131);
  b->days.emplace_back(20260131);
  a->days[0].concurrencyDeltas[3] = std::numeric_limits<int32_t>::max();
  b->days[0].concurrencyDeltas[3] = 1;
  a->referrerLinks.FindOrAdd(42, "a.example/x") = 2;
  b->referrerLinks.FindOrAdd(42, "b.example/y") = 3;
  b->referrerLinks.FindOrAdd(42, "a.example/x") = 4;
  b->brokenLinks.FindOrAdd(42, "b.example/y") = 1;
  b->statusCombos.FindOrAdd(42, "b.example/y").requests = 1;
  MergeAnalysis(*a, *b);
  EXPECT_EQ(a->days[0].concurrencyDeltas[3], std::numeric_limits<int32_t>::min());
  ASSERT_EQ(a->referrerLinks.count(), 2u);
  EXPECT_EQ(*a->referrerLinks.Find(42, "a.example/x"), 6u);
  EXPECT_EQ(*a->referrerLinks.Find(42, "b.example/y"), 3u);
  EXPECT_EQ(a->brokenLinks.count(), 1u);
  EXPECT_EQ(a->statusCombos.count(), 1u);
}

TEST(Merge, FieldPresenceOfBothSides) {
  RecordStore store;
  auto a = std::make_unique<Analysis>();
  auto b = std::make_unique<Analysis>();
  AddRecord(*a, store.Make({.stem = "/a"}));
  AddRecord(*b, store.Make({.userAgent = "u"}));
  AddRecord(*b, store.Make({.userAgent = "u"}));
  MergeAnalysis(*a, *b);  // neither side flushed its run
  EXPECT_EQ(a->fieldCounts[kFieldUriStem], 1u);
  EXPECT_EQ(a->fieldCounts[kFieldUserAgent], 2u);
  EXPECT_EQ(a->fieldCounts[kFieldDate], 3u);
  EXPECT_EQ(b->presencePending, 2u);  // the part is left as it was
}

ClientRisk Risk(uint32_t window, uint32_t failures, uint32_t successes, uint32_t peak = 0,
                uint32_t peakSuccesses = 0) {
  ClientRisk r;
  r.window = window;
  r.windowFailures = failures;
  r.windowSuccesses = successes;
  r.peakFailures = peak;
  r.peakSuccesses = peakSuccesses;
  r.notFound = 1;
  r.firstWindow = kNoMinute;  // finished, as a summary holds it
  return r;
}

// Finished records, of other files or summaries, place windows by their time.
TEST(Merge, ClientRiskWindows) {
  struct Case {
    const char* name;
    ClientRisk target, part;
    uint32_t window, failures, successes, peak, peakSuccesses;
  };
  const Case cases[] = {
      {"same window adds", Risk(5, 6, 0), Risk(5, 6, 1), 5, 12, 1, 0, 0},
      {"later part window, target's folded", Risk(5, 20, 1), Risk(6, 3, 0), 6, 3, 0, 20, 1},
      {"later part window, target's too weak", Risk(5, 20, 2), Risk(6, 3, 0), 6, 3, 0, 0, 0},
      {"target without a window", Risk(0xFFFFFFFF, 0, 0), Risk(6, 3, 0), 6, 3, 0, 0, 0},
      {"earlier part window folded", Risk(6, 1, 0), Risk(5, 11, 1), 6, 1, 0, 11, 1},
      {"earlier part window below ten", Risk(6, 1, 0), Risk(5, 9, 0), 6, 1, 0, 0, 0},
      {"part's peak taken", Risk(6, 1, 0, 12, 0), Risk(5, 0, 0, 15, 1), 6, 1, 0, 15, 1},
      {"part's peak not above", Risk(6, 1, 0, 15, 0), Risk(5, 0, 0, 15, 1), 6, 1, 0, 15, 0},
      {"part without a window", Risk(6, 2, 0), Risk(0xFFFFFFFF, 0, 0), 6, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ClientRisk r = c.target;
    MergeClientRisk(r, c.part);
    EXPECT_EQ(r.notFound, 2u) << c.name;
    EXPECT_EQ(r.window, c.window) << c.name;
    EXPECT_EQ(r.windowFailures, c.failures) << c.name;
    EXPECT_EQ(r.windowSuccesses, c.successes) << c.name;
    EXPECT_EQ(r.peakFailures, c.peak) << c.name;
    EXPECT_EQ(r.peakSuccesses, c.peakSuccesses) << c.name;
  }
}

// One client's requests and logins, cut into parts at every place: merged in
// order, the parts give the summary of one pass, with runs of a minute and
// windows of logins joined across the cuts, and a late record right after a
// cut counted.
struct Step {
  int32_t second;  // of the day
  char kind;       // r: a request, o: another client's, f: a failed login, s: a successful one
};

LogRecord StepRecord(RecordStore& store, Step step) {
  RecordFields r{.time = step.second, .stem = "/a", .clientIp = "7.7.7.7"};
  if (step.kind == 'o') r.clientIp = "8.8.8.8";
  if (step.kind == 'f' || step.kind == 's') {
    r.method = kMethodPost;
    r.stem = "/account/login";
    r.status = step.kind == 'f' ? 401 : 302;
  }
  return store.Make(std::move(r));
}

std::vector<Step> Repeat(int count, int32_t from, char kind) {
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) steps.push_back({from + i, kind});
  return steps;
}

std::vector<Step> Join(std::initializer_list<std::vector<Step>> runs) {
  std::vector<Step> steps;
  for (const auto& run : runs) steps.insert(steps.end(), run.begin(), run.end());
  return steps;
}

std::string SummaryOf(Analysis& a) {
  FinishAnalysis(a);
  SummaryHeader header;
  header.madeAt = 1;
  std::string bytes;
  EXPECT_TRUE(WriteSummary(a, test::WithLogBytes(), header, bytes));
  return bytes;
}

// What the summary of a finished analysis stores of its clients, their logins
// and its late records, readable when two differ.
std::string ClientsOf(Analysis& a) {
  FinishAnalysis(a);
  std::string out = "late " + std::to_string(a.outOfOrder) + "\n";
  auto add = [&out](const auto& table) {
    for (const auto& [key, bytes] : ByKey(table)) {
      out += key;
      for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + i, 4);
        out += " " + std::to_string(v);
      }
      out += "\n";
    }
  };
  add(a.clients);
  add(a.clientRisk);
  return out;
}

TEST(Merge, PartsOfOneLogInOrderGiveOnePass) {
  constexpr int32_t kTen = 36000;  // 10:00:00, the start of a minute and of a window of ten
  struct Case {
    const char* name;
    std::vector<Step> steps;
    uint32_t peakPerMinute, peakFailures, peakSuccesses;
    uint64_t outOfOrder;
  };
  const Case cases[] = {
      {"a run of one minute", Repeat(5, kTen, 'r'), 5, 0, 0, 0},
      {"minutes 5, 6, 5", {{kTen + 300, 'r'}, {kTen + 301, 'r'}, {kTen + 360, 'r'}, {kTen + 302, 'r'},
                           {kTen + 303, 'r'}}, 2, 0, 0, 0},
      {"another client between", {{kTen, 'r'}, {kTen + 1, 'o'}, {kTen + 2, 'o'}, {kTen + 3, 'r'}}, 2, 0, 0, 0},
      {"late records", {{kTen + 1000, 'r'}, {kTen + 1000, 'r'}, {kTen + 800, 'r'}, {kTen + 900, 'r'},
                        {kTen + 700, 'r'}, {kTen + 760, 'r'}}, 2, 0, 0, 2},
      {"a window across the cuts", Join({Repeat(11, kTen, 'f'), {{kTen + 20, 's'}, {kTen + 600, 's'}}}), 12, 11,
       1, 0},
      {"a tie goes to the earlier window",
       Join({Repeat(12, kTen, 'f'), {{kTen + 30, 's'}}, Repeat(12, kTen + 600, 'f'), {{kTen + 1200, 'f'}}}), 13,
       12, 1, 0},
      {"a later window with more failures",
       Join({Repeat(10, kTen, 'f'), Repeat(15, kTen + 600, 'f'), {{kTen + 1200, 's'}}}), 15, 15, 0, 0},
      {"one window number twice, apart",
       Join({Repeat(6, kTen, 'f'), {{kTen + 600, 's'}}, Repeat(6, kTen + 60, 'f'), {{kTen + 1200, 's'}}}), 6, 0,
       0, 1},
      {"the last window stays open", Join({Repeat(3, kTen, 'r'), Repeat(15, kTen + 600, 'f')}), 15, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordStore store;
    std::vector<LogRecord> records;
    for (Step step : c.steps) records.push_back(StepRecord(store, step));
    const size_t n = records.size();
    auto range = [&](size_t from, size_t to) {
      auto a = std::make_unique<Analysis>();
      for (size_t i = from; i < to; ++i) AddRecord(*a, records[i]);
      return a;
    };

    auto one = range(0, n);
    const std::string expected = ClientsOf(*one);
    EXPECT_EQ(one->clients.Find(HashBytes("7.7.7.7"), "7.7.7.7")->peakPerMinute, c.peakPerMinute);
    const ClientRisk* risk = one->clientRisk.Find(HashBytes("7.7.7.7"), "7.7.7.7");
    EXPECT_EQ(risk != nullptr ? risk->peakFailures : 0, c.peakFailures);
    EXPECT_EQ(risk != nullptr ? risk->peakSuccesses : 0, c.peakSuccesses);
    EXPECT_EQ(one->outOfOrder, c.outOfOrder);

    // Two parts cut anywhere; three with a middle part of one record, which
    // joins both of its neighbours.
    for (size_t i = 0; i <= n; ++i) {
      auto two = range(0, i);
      auto second = range(i, n);
      MergeAnalysis(*two, *second);
      EXPECT_EQ(ClientsOf(*two), expected) << "cut at " << i;
      if (i == n) continue;
      std::unique_ptr<Analysis> parts[] = {range(0, i), range(i, i + 1), range(i + 1, n)};
      auto inOrder = std::make_unique<Analysis>();
      for (const auto& part : parts) MergeAnalysis(*inOrder, *part);
      EXPECT_EQ(ClientsOf(*inOrder), expected) << "record " << i << " alone";
      if (i != n / 2) continue;
      // The first part as the target, the others merged side by side.
      Analysis* rest[] = {parts[1].get(), parts[2].get()};
      MergeAnalyses(*parts[0], rest, 3);
      EXPECT_EQ(ClientsOf(*parts[0]), expected) << "side by side, record " << i << " alone";
    }
  }
}

// Finishing folds the working state in and drops it: a finished analysis
// merged into another, once or again, counts nothing twice, and a summary
// read back merges as the finished analysis does.
TEST(Merge, FinishedPartsCarryNoWorkingState) {
  RecordStore store;
  auto one = std::make_unique<Analysis>();
  std::vector<Step> steps = Join({Repeat(12, 36000, 'f'), Repeat(3, 36600, 's'), Repeat(2, 36700, 'r')});
  for (Step step : steps) AddRecord(*one, StepRecord(store, step));
  const std::string expected = SummaryOf(*one);
  const ClientRisk* finished = one->clientRisk.Find(HashBytes("7.7.7.7"), "7.7.7.7");
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->peakFailures, 12u);
  EXPECT_EQ(finished->firstWindow, kNoMinute);
  EXPECT_EQ(SummaryOf(*one), expected);  // finishing again changes nothing

  auto copy = std::make_unique<Analysis>();
  MergeAnalysis(*copy, *one);
  EXPECT_TRUE(SummaryOf(*copy) == expected);

  auto twice = std::make_unique<Analysis>();
  MergeAnalysis(*twice, *one);
  MergeAnalysis(*twice, *one);
  const ClientRisk* r = twice->clientRisk.Find(HashBytes("7.7.7.7"), "7.7.7.7");
  const ClientStats* c = twice->clients.Find(HashBytes("7.7.7.7"), "7.7.7.7");
  EXPECT_EQ(r->loginFailures, 24u);
  EXPECT_EQ(r->windowSuccesses, 6u);  // another file's window of the same ten minutes adds up
  EXPECT_EQ(r->peakFailures, 12u);
  EXPECT_EQ(c->peakPerMinute, 12u);
  EXPECT_EQ(twice->outOfOrder, 0u);

  auto read = std::make_unique<Analysis>();
  std::string error;
  ScanStats counters;
  SummaryHeader header;
  ASSERT_TRUE(ReadSummary(expected, *read, counters, header, error)) << error;
  auto fromSummary = std::make_unique<Analysis>();
  MergeAnalysis(*fromSummary, *read);
  MergeAnalysis(*fromSummary, *read);
  EXPECT_TRUE(SummaryOf(*fromSummary) == SummaryOf(*twice));
}

TEST(Finish, FileTypesFromEndpoints) {
  RecordStore store;
  auto a = std::make_unique<Analysis>();
  AddRecord(*a, store.Make({.timeTaken = 10, .bytesSent = 100, .stem = "/a/APP.JS"}));
  AddRecord(*a, store.Make({.bytesSent = 50, .stem = "/b/x.js"}));
  AddRecord(*a, store.Make({.stem = "/c/page"}));
  AddRecord(*a, store.Make({.stem = "/x/archive.tar.gz"}));
  FinishAnalysis(*a);
  auto first = ByKey(a->fileTypes);
  FinishAnalysis(*a);
  EXPECT_EQ(ByKey(a->fileTypes), first);
  ASSERT_EQ(first.size(), 2u);
  FileTypeStats js;
  for (const auto& e : a->fileTypes) {
    EXPECT_EQ(e.hash, HashBytes(e.key));
    if (e.key == "js") js = e.payload;
  }
  EXPECT_EQ(js.requests, 2u);
  EXPECT_EQ(js.bytesOut, 150u);
  EXPECT_EQ(js.timeTakenSum, 10u);
  EXPECT_EQ(js.timeTakenCount, 1u);
}

TEST(Finish, NoteFileNodes) {
  RecordStore store;
  auto a = std::make_unique<Analysis>();
  NoteFileNodes(*a);
  EXPECT_TRUE(a->fileNodes.empty());
  AddRecord(*a, store.Make({.computerName = "WEB01"}));
  AddRecord(*a, store.Make({.serverIp = "10.0.0.9"}));
  NoteFileNodes(*a);
  ASSERT_EQ(a->fileNodes.size(), 1u);
  std::vector<uint64_t> hashes = a->fileNodes[0];
  std::sort(hashes.begin(), hashes.end());
  std::vector<uint64_t> expected = {HashBytes("WEB01"), HashBytes("10.0.0.9")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(hashes, expected);
  auto total = std::make_unique<Analysis>();
  MergeAnalysis(*total, *a);
  MergeAnalysis(*total, *a);
  EXPECT_EQ(total->fileNodes.size(), 2u);
}

}  // namespace
}  // namespace tarv
