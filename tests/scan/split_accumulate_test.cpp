// Records added as a pipelined scan adds them (a rest that takes them batch by
// batch and leaves requests in one sink per block, owners that add their
// partition's share of each sink) must give the summary and the sample lines
// of one pass, also where the requests name nodes and referrer hosts by index
// (texts that mask to one key, keys met in many blocks, tables that grow while
// a block is added) and where an owner's sample line comes from a batch whose
// slots later records have taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/summary_file.h"
#include "scan/ordered_parts.h"
#include "scan/split_analyses.h"
#include "tests/analysis/record_builder.h"
#include "tests/analysis/record_mix.h"
#include "tests/support/log_bytes.h"

namespace tarv {
namespace {

using test::RecordFields;
using test::RecordStore;

constexpr size_t kPartitions = 3;
const std::string kCard = "4111111111111111";
const std::string kCardAlike = "4111110000091111";  // masks as kCard does

std::string Summary(const Analysis& a) {
  SummaryHeader header;
  header.madeAt = 1;
  std::string bytes;
  WriteSummary(a, test::WithLogBytes(), header, bytes);
  return bytes;
}

// The sample lines of an analysis, by key: the count and each line's number
// and text.
std::string Samples(const Analysis& a) {
  std::map<uint64_t, std::string> byKey;
  for (size_t i = 0; i < a.samples.size() && i < a.sampleKeys.size(); ++i) {
    const LineSamples& s = a.samples[i];
    std::vector<StoredLine> lines(s.first, s.first + s.firstCount);
    lines.insert(lines.end(), s.last, s.last + s.lastCount);
    std::sort(lines.begin(), lines.end(), StoredLineBefore);
    std::string& text = byKey[a.sampleKeys[i]];
    text = std::to_string(s.count);
    for (const StoredLine& line : lines) {
      text += " " + std::to_string(line.lineNumber) + ":";
      if (line.textIndex != 0) text += a.lineTexts[line.textIndex - 1];
    }
  }
  std::string out;
  for (const auto& [key, text] : byKey) out += std::to_string(key) + " " + text + "\n";
  return out;
}

// The summary and the sample lines.
std::string Result(const Analysis& a) { return Summary(a) + Samples(a); }

std::string OnePass(const std::vector<LogRecord>& records, uint32_t skip) {
  auto whole = std::make_unique<Analysis>();
  whole->skip = skip;
  whole->keepLineText = 1;
  AddRecords(*whole, records);
  FinishAnalysis(*whole);
  return Result(*whole);
}

// One record at a time: no record's lookups are made ahead of another's
// additions.
std::string OneByOne(const std::vector<LogRecord>& records, uint32_t skip) {
  auto single = std::make_unique<Analysis>();
  single->skip = skip;
  single->keepLineText = 1;
  for (const LogRecord& record : records) AddRecord(*single, record);
  FinishAnalysis(*single);
  return Result(*single);
}

// The records parsed into blocks of blockRecords, each handed on in batches
// from the parse's one batch array, as a scan hands them on.
std::string Split(const std::vector<LogRecord>& records, uint32_t skip, size_t blockRecords) {
  SplitAnalyses analyses(1, kPartitions);
  const bool built = analyses.Build(
      0, [skip](Analysis& rest) { rest.skip = skip; },
      [skip](Analysis& owner) {
        owner.skip = skip;
        owner.keepLineText = 1;
      });
  EXPECT_TRUE(built);
  auto state = std::make_unique<ParseState>(nullptr);
  auto counts = std::make_unique<Analysis>();
  ParsedPart part;  // its rooms reused from block to block
  std::vector<uint32_t> dates;
  for (size_t from = 0; from < records.size(); from += blockRecords) {
    StartPart(part, *state, *counts, analyses.Rest(0), from, kPartitions);
    for (size_t i = from; i < records.size() && i < from + blockRecords; ++i) {
      state->records[state->count] = records[i];
      if (++state->count == kRecordBatch) FlushRecords(*state, *counts);
      const uint32_t date = static_cast<uint32_t>(records[i].date);
      if (std::find(dates.begin(), dates.end(), date) == dates.end()) dates.push_back(date);
    }
    EndPart(part, *state, *counts, from);
    for (size_t owner = 0; owner < kPartitions; ++owner) {
      AddOwnedRecords(analyses.Owner(owner), part.sink, static_cast<uint8_t>(owner));
    }
  }
  Analysis out;
  analyses.MergeInto(out);
  OrderDays(out, dates);
  FinishAnalysis(out);
  return Result(out);
}

struct MixCase {
  const char* name;
  size_t count;
  std::function<RecordFields(size_t)> make;
};

const MixCase kMixes[] = {
    {"nodes that alternate, by name or by address", 400,
     [](size_t i) {
       return RecordFields{.time = static_cast<int32_t>(30000 + i * 37),
                           .status = i % 5 == 0 ? 500 : 200,
                           .timeTaken = static_cast<int64_t>(i % 7) * 900,
                           .stem = "/p" + std::to_string(i % 11),
                           .clientIp = "10.0.0." + std::to_string(i % 13),
                           .computerName = i % 3 == 0 ? "" : (i % 2 ? "WEB01" : "WEB02"),
                           .serverIp = i % 4 == 0 ? "" : "10.1.1." + std::to_string(i % 2)};
     }},
    {"more nodes and referrer hosts than a table's first slots, on days that interleave", 1200,
     [](size_t i) {
       return RecordFields{
           .date = i % 3 == 0 ? 20260131 : 20260201,
           .time = static_cast<int32_t>(i % 600 * 120),
           .status = i % 9 == 0 ? 404 : 200,
           .stem = i % 4 == 0 ? "/site.css" : "/page" + std::to_string(i % 17),
           .clientIp = "192.168.0." + std::to_string(i % 50),
           .referer = "https://r" + std::to_string(i * 7 % 130) + ".example/from/" + std::to_string(i % 5),
           .computerName = "node" + std::to_string(i * 11 % 140)};
     }},
    {"two nodes in turn on two days in turn, in the same hours", 960,
     [](size_t i) {
       return RecordFields{.date = i / 2 % 2 ? 20260131 : 20260201,
                           .time = static_cast<int32_t>(i / 40 * 600),
                           .stem = "/p",
                           .clientIp = "10.0.0.1",
                           .referer = i % 2 ? "https://a.example/" : "https://b.example/",
                           .computerName = i % 2 ? "A" : "B"};
     }},
    {"node and referrer texts that differ but mask to one key", 300,
     [](size_t i) {
       const std::string& card = i % 2 ? kCard : kCardAlike;
       return RecordFields{
           .time = static_cast<int32_t>(40000 + i),
           .stem = "/a" + std::to_string(i % 3),
           .clientIp = "c-" + card,
           .referer = i % 5 == 0 ? "" : "https://h" + card + ".example/x" + std::to_string(i % 4),
           .computerName = "node-" + card};
     }},
    {"failed logins and client errors of a few clients, from the first batch on, some lines not logged", 300,
     [](size_t i) {
       return RecordFields{.time = static_cast<int32_t>(20000 + i * 13),
                           .status = i % 4 == 0   ? 401
                                     : i % 4 == 1 ? 404
                                     : i % 4 == 2 ? 302
                                                  : 200,
                           .method = i % 3 == 0 ? kMethodGet : kMethodPost,
                           .stem = i % 4 == 1 ? "/p" + std::to_string(i % 5) : "/account/login",
                           .clientIp = "10.0.0." + std::to_string(i % 3),
                           .noLine = i % 10 == 7};
     }},
    {"referrers without a host, with a bare host, to static files", 200,
     [](size_t i) {
       const char* referers[] = {"app://h", "x://h/a?b", "x://h/a#c", "no-scheme/here", ":///x", "", "ab"};
       return RecordFields{.time = static_cast<int32_t>(50000 + i * 3),
                           .status = i % 6 == 0 ? 404 : 200,
                           .stem = i % 3 == 0 ? "/site.css" : "/page",
                           .clientIp = "1.2.3." + std::to_string(i % 4),
                           .referer = referers[i % 7],
                           .serverIp = "10.9.9.9"};
     }},
};

TEST(SplitAccumulate, EverySinkSizeGivesTheOnePassSummary) {
  const uint32_t skips[] = {0, kSkipServers, kSkipReferrers, kSkipClients | kSkipDaySeries, kSkipEndpoints,
                            kSkipRowDays};
  for (const MixCase& mix : kMixes) {
    RecordStore store;
    std::vector<LogRecord> records;
    for (size_t i = 0; i < mix.count; ++i) records.push_back(store.Make(mix.make(i)));
    for (uint32_t skip : skips) {
      const std::string expected = OnePass(records, skip);
      for (size_t block : {size_t{1}, size_t{7}, mix.count}) {
        EXPECT_EQ(Split(records, skip, block), expected)
            << mix.name << ", skip " << skip << ", blocks of " << block;
      }
    }
  }
}

// A group's records are keyed, their slots and keys asked for and their
// referrers split before the first of them is added: the first record of an
// endpoint, static or not, comes before its others' referrers are keyed, and a
// referrer host's hash is taken from the cache of an earlier group.
TEST(GroupedAccumulate, RecordsAddedInGroupsGiveWhatOneAtATimeGives) {
  const uint32_t skips[] = {0, kSkipReferrers, kSkipClients, kSkipEndpoints, kSkipSamples};
  for (const MixCase& mix : kMixes) {
    RecordStore store;
    std::vector<LogRecord> records;
    for (size_t i = 0; i < mix.count; ++i) records.push_back(store.Make(mix.make(i)));
    for (uint32_t skip : skips) {
      EXPECT_EQ(OnePass(records, skip), OneByOne(records, skip)) << mix.name << ", skip " << skip;
    }
  }
  RecordStore store;
  std::vector<LogRecord> records;
  for (RecordFields& fields : test::RealisticMix(5000, 23, 2))
    records.push_back(store.Make(std::move(fields)));
  EXPECT_EQ(OnePass(records, 0), OneByOne(records, 0));
}

TEST(SplitAccumulate, ARealisticMixGivesTheOnePassSummary) {
  RecordStore store;
  std::vector<LogRecord> records;
  for (RecordFields& fields : test::RealisticMix(5000, 17, 3))
    records.push_back(store.Make(std::move(fields)));
  const std::string expected = OnePass(records, 0);
  for (size_t block : {size_t{64}, size_t{1000}}) EXPECT_EQ(Split(records, 0, block), expected) << block;
}

}  // namespace
}  // namespace tarv
