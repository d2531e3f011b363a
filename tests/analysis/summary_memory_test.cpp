// Memory taken by days: by the records of a log and by summaries made to ask
// for far more memory than they carry. Every allocation of this program is
// counted, so the figures are what the code really takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/summary_file.h"
#include "core/civil.h"
#include "core/flat_table.h"
#include "core/hash.h"
#include "tests/analysis/record_builder.h"
#include "tests/analysis/summary_expect.h"
#include "tests/support/log_bytes.h"

namespace {

size_t gLive = 0;
size_t gPeak = 0;
size_t gFailAbove = ~size_t{0};  // a larger request throws bad_alloc

constexpr size_t kHeader = 16;  // keeps the block aligned as operator new must

void* Allocate(size_t n) {
  if (n > gFailAbove) throw std::bad_alloc();
  void* block = std::malloc(n + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(block) = n;
  gLive += n;
  gPeak = std::max(gPeak, gLive);
  return static_cast<char*>(block) + kHeader;
}

void Release(void* p) {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  gLive -= *reinterpret_cast<size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace tarv {
namespace {

// The most memory `work` held at once beyond what was live before it.
size_t PeakOf(const std::function<void()>& work) {
  size_t before = gLive;
  gPeak = gLive;
  work();
  return gPeak - before;
}

// A summary read into a fresh analysis, and the memory that took.
struct ReadCost {
  bool ok = false;
  std::string error;
  size_t taken = 0;
};
ReadCost ReadFresh(const std::string& bytes) {
  auto a = std::make_unique<Analysis>();
  ScanStats counters;
  SummaryHeader header;
  ReadCost cost;
  cost.taken = PeakOf([&] { cost.ok = ReadSummary(bytes, *a, counters, header, cost.error); });
  return cost;
}

uint32_t DateAfter(int32_t days) { return CivilFromDays(DaysFromCivil(2026, 1, 1) + days); }

// A day with one request costs memory for the hours it touches, not for a
// whole day of seconds and minutes (which took 1.2 MB a day). Sample lines
// have a budget of their own and are left out.
TEST(DayMemory, ADayOfOneRequestCostsLittle) {
  constexpr int kDays = 200;
  test::RecordStore store;
  std::vector<LogRecord> records;
  for (int d = 0; d < kDays; ++d) {
    records.push_back(store.Make({.date = static_cast<int32_t>(DateAfter(d)),
                                  .time = 43210,
                                  .timeTaken = 120,
                                  .bytesSent = 5000,
                                  .stem = "/index.html",
                                  .clientIp = "10.0.0.1",
                                  .computerName = "WEB01"}));
  }
  auto a = std::make_unique<Analysis>();
  a->skip = kSkipSamples;
  size_t taken = PeakOf([&] {
    for (const LogRecord& r : records) AddRecord(*a, r);
  });
  ASSERT_EQ(a->days.size(), size_t{kDays});
  EXPECT_LT(taken / kDays, size_t{32} << 10);
}

// The bytes of a version 5 summary of an empty analysis with `records` put
// in at the day count (item 20) or at the error-log day count (the 16th byte
// from the end), and the count set.
std::string Crafted(bool httpErrDays, uint64_t count, const std::string& records) {
  std::string bytes = test::EmptyFullWidthSummary();
  size_t at = httpErrDays ? bytes.size() - 16 : test::kFullWidthDaysAt;
  std::string countBytes;
  AppendU64(countBytes, count);
  bytes.replace(at, 8, countBytes);
  bytes.insert(at + 8, records);
  return bytes;
}

constexpr uint32_t kSeriesLengths[] = {8640u, 1440u, 1440u, 92160u, 86400u, 86401u, 98304u, 16384u};

// A day record: the date, every series without runs, and the node table
// given.
std::string EmptyDay(uint32_t date, const std::string& nodes = std::string(8, '\0')) {
  std::string day;
  AppendU32(day, date);
  for (uint32_t length : kSeriesLengths) {
    AppendU32(day, length);
    AppendU32(day, 0);
  }
  return day + nodes;
}

// A day record whose series `series` holds one run of one value at `at`
// (a one-byte register for the last two series, four bytes otherwise).
std::string DayOfOneRun(uint32_t date, size_t series, uint32_t at) {
  std::string day;
  AppendU32(day, date);
  for (size_t s = 0; s < std::size(kSeriesLengths); ++s) {
    AppendU32(day, kSeriesLengths[s]);
    AppendU32(day, s == series ? 1 : 0);
    if (s != series) continue;
    AppendU32(day, at);
    AppendU32(day, 1);
    if (s >= 6) {
      day += '\x07';
    } else {
      AppendU32(day, 7);
    }
  }
  return day + std::string(8, '\0');
}

// Crafted summaries whose few bytes each asked for a whole series (1.2 MB per
// empty day, 34 KB per node series of one count, 40 KB per HTTP.sys day): they
// read, or fail as invalid, without taking much more memory than their bytes;
// an honest summary reads in full.
TEST(SummaryMemory, CraftedSummariesTakeNoMoreThanTheirShare) {
  std::string emptyDays;
  for (int d = 0; d < 1000; ++d) emptyDays += EmptyDay(DateAfter(d));
  std::string nodes;
  AppendU64(nodes, 2000);
  for (int n = 0; n < 2000; ++n) {
    std::string key = "node" + std::to_string(n);
    AppendU64(nodes, HashBytes(key));
    AppendU32(nodes, static_cast<uint32_t>(key.size()));
    AppendBytes(nodes, key);
    AppendU32(nodes, 8640);  // one run of one count of the 8,640
    AppendU32(nodes, 1);
    AppendU32(nodes, 0);
    AppendU32(nodes, 1);
    AppendU32(nodes, 5);
  }
  std::string errorDays;
  for (int d = 0; d < 1000; ++d) {
    AppendU32(errorDays, DateAfter(d));
    AppendU32(errorDays, 0);
  }
  // Many dates of one run each, in the series whose page is the largest for
  // the bytes of a run: the hour registers (a 4 KB page an hour) and the
  // latency histograms.
  std::string registerDays, latencyDays;
  for (int d = 0; d < 20000; ++d) {
    registerDays += DayOfOneRun(DateAfter(d), 6, 4096 * static_cast<uint32_t>(d % 24));
    latencyDays += DayOfOneRun(DateAfter(d), 3, 64 * static_cast<uint32_t>(d % 1440));
  }
  std::string honest;
  WriteSummary(test::MixedFileAnalysis(5, 3000, 3, "WEB01", true, 200), test::WithLogBytes(), SummaryHeader(), honest);

  struct Case {
    std::string name;
    std::string bytes;
    bool honest;
  } cases[] = {
      {"1,000 empty days", Crafted(false, 1000, emptyDays), false},
      {"2,000 node series of one count", Crafted(false, 1, EmptyDay(20260101, nodes)), false},
      {"1,000 HTTP.sys days", Crafted(true, 1000, errorDays), false},
      {"20,000 dates of one register", Crafted(false, 20000, registerDays), false},
      {"20,000 dates of one latency count", Crafted(false, 20000, latencyDays), false},
      {"an honest summary", honest, true},
  };
  for (const Case& c : cases) {
    const ReadCost read = ReadFresh(c.bytes);
    // Refused, as damaged or as asking more than its share.
    EXPECT_TRUE(read.ok || (!c.honest && (read.error == "summaryInvalid" || read.error == kSummaryTooCostly)))
        << c.name << ": " << read.error;
    EXPECT_LT(read.taken, 32 * c.bytes.size() + (size_t{2} << 20)) << c.name << " of " << c.bytes.size() << " bytes";
  }
}

// Crafted version-6 summaries, each part a count and its records: records
// the writer never writes are refused, and whatever is read takes memory in
// proportion to the file's bytes, table slots and keys included (an
// endpoint of a 4-byte key and an empty payload is 6 bytes of file for some
// 540 bytes of slot).
TEST(SummaryMemory, CraftedPackedSummariesTakeNoMoreThanTheirShare) {
  auto varints = [](std::initializer_list<uint64_t> values) {
    std::string out;
    test::AppendVarints(out, values);
    return out;
  };
  auto zigzag = [](int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); };
  constexpr uint64_t kOneValue = test::kOneRunOfOneValue;
  const int64_t firstDay = DaysFromCivil(2026, 1, 1);
  auto days = [&](uint64_t count, const std::string& status, const std::string& nodes = std::string(1, '\0')) {
    return test::PackedDays(firstDay, count, status, nodes);
  };
  const std::string oneRequest = varints({kOneValue, 1});

  std::string endpoints = varints({200000});
  for (uint32_t i = 0; i < 200000; ++i) {
    endpoints += varints({4});
    AppendU32(endpoints, i);
    endpoints += '\0';
  }
  std::string nodes = varints({2000});
  for (int n = 0; n < 2000; ++n) {
    const std::string key = "node" + std::to_string(n);
    nodes += varints({0, key.size()}) + key + varints({0, kOneValue, 1});
  }
  std::string errorDays = varints({1000});
  for (int d = 0; d < 1000; ++d) errorDays += varints({zigzag(d == 0 ? firstDay : 1), 0});

  std::string honest;
  WriteSummary(test::MixedFileAnalysis(5, 3000, 3, "WEB01", true, 200), test::WithLogBytes(), SummaryHeader(), honest);

  struct Case {
    std::string name;
    std::string bytes;
    bool refused;
    const char* error = "summaryInvalid";
  } cases[] = {
      {"200,000 endpoints of a 4-byte key and an empty payload", test::PackedSummary({.endpoints = endpoints}), true,
       kSummaryTooCostly},
      {"100,000 days without requests", test::PackedSummary({.lines = 100000, .days = days(100000, "\0")}), true},
      // Days of a few bytes each are read at their cost here; what they would
      // cost a report is bounded where summaries are loaded for one.
      {"100,000 days of one request", test::PackedSummary({.lines = 100000, .days = days(100000, oneRequest)}),
       false},
      {"2,000 node series of one count", test::PackedSummary({.lines = 2000, .days = days(1, oneRequest, nodes)}),
       false},
      {"1,000 error-log days without lines", test::PackedSummary({.errorLines = 1000, .errorDays = errorDays}),
       true},
      {"an honest summary", honest, false},
  };
  for (const Case& c : cases) {
    const ReadCost read = ReadFresh(c.bytes);
    EXPECT_EQ(read.ok, !c.refused) << c.name << ": " << read.error;
    if (c.refused) {
      EXPECT_EQ(read.error, c.error) << c.name;
    }
    EXPECT_LT(read.taken, 256 * c.bytes.size() + (size_t{4} << 20)) << c.name << " of " << c.bytes.size() << " bytes";
  }
}

// What is live of analyses made by make, once they go.
size_t HeldBy(const std::function<std::vector<std::unique_ptr<Analysis>>()>& make) {
  std::vector<std::unique_ptr<Analysis>> analyses = make();
  const size_t live = gLive;
  analyses.clear();
  return live - gLive;
}

// A merge that drops its parts frees their tables whole, key arenas too (an
// empty table assigned to a table keeps its arena), whether it took an arena
// whole or key by key: afterwards the parts hold what fresh analyses hold.
TEST(MergeMemory, PartsDroppedByAMergeHoldNoKeys) {
  constexpr size_t kParts = 4;
  constexpr int kKeys = 60;
  auto fresh = [] {
    std::vector<std::unique_ptr<Analysis>> parts;
    for (size_t p = 0; p < kParts; ++p) parts.push_back(std::make_unique<Analysis>());
    return parts;
  };
  auto merged = [&] {
    std::vector<std::unique_ptr<Analysis>> parts = fresh();
    std::vector<Analysis*> pointers;
    for (size_t p = 0; p < kParts; ++p) {
      for (int k = 0; k < kKeys; ++k) {
        // Agents of their own part and agents all parts share; links of their own.
        const std::string agent = std::string(200, 'a') + std::to_string(k % 2 ? p : kParts) + "/" + std::to_string(k);
        parts[p]->userAgents.FindOrAdd(HashBytes(agent), agent);
        const std::string link = std::string(200, 'l') + std::to_string(p) + "/" + std::to_string(k);
        parts[p]->referrerLinks.FindOrAdd(HashBytes(link), link);
      }
      pointers.push_back(parts[p].get());
    }
    Analysis target;
    MergeAnalyses(target, pointers, 1, true);
    EXPECT_EQ(target.userAgents.count(), kParts * kKeys / 2 + kKeys / 2);
    EXPECT_EQ(target.referrerLinks.count(), kParts * kKeys);
    return parts;
  };
  const size_t held = HeldBy(merged);
  const size_t heldFresh = HeldBy(fresh);
  EXPECT_LE(held, heldFresh + 1024) << "fresh analyses hold " << heldFresh;
}

// A table merge frees each arena it takes whole as soon as it has copied it:
// the parts keep their slots until they go, not their keys beside the copy.
TEST(MergeMemory, ATableMergeFreesTheArenasItTakesWhole) {
  using Table = FlatTable<uint64_t>;
  std::vector<Table> parts(4);
  for (size_t p = 0; p < parts.size(); ++p) {
    for (int k = 0; k < 60; ++k) {
      const std::string key = std::string(200, 'k') + std::to_string(p) + "/" + std::to_string(k);
      parts[p].FindOrAdd(HashBytes(key), key) = 1;
    }
  }
  std::vector<Table*> pointers;
  size_t slotBytes = 0;
  for (Table& part : parts) {
    pointers.push_back(&part);
    slotBytes += part.SlotCount() * sizeof(Table::Slot);
  }
  Table merged;
  merged.MergeCanonicalDropping(pointers, false);
  ASSERT_EQ(merged.count(), 240u);
  const size_t live = gLive;
  parts.clear();
  EXPECT_EQ(live - gLive, slotBytes);
}

// Running out of memory fails the summary being read, not the program, as
// one that asks too much: it is not damaged.
TEST(SummaryMemory, RunningOutOfMemoryFailsTheSummaryAsTooCostly) {
  std::string bytes;
  WriteSummary(test::MixedFileAnalysis(5, 3000, 3, "WEB01", true, 200), test::WithLogBytes(), SummaryHeader(), bytes);
  for (size_t limit : {size_t{1} << 12, size_t{1} << 14, size_t{30000}}) {
    auto a = std::make_unique<Analysis>();
    ScanStats counters;
    SummaryHeader header;
    std::string error;
    std::string detail;
    gFailAbove = limit;
    bool ok = ReadSummary(bytes, *a, counters, header, error, SummaryLimits(), detail);
    gFailAbove = ~size_t{0};
    EXPECT_FALSE(ok) << limit;
    EXPECT_EQ(error, kSummaryTooCostly) << limit;
    EXPECT_EQ(detail, kSummaryTooCostlySentence) << limit;
  }
  auto a = std::make_unique<Analysis>();
  ScanStats counters;
  SummaryHeader header;
  std::string error;
  EXPECT_TRUE(ReadSummary(bytes, *a, counters, header, error)) << error;
}

}  // namespace
}  // namespace tarv
