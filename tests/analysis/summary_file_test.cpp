#include "analysis/summary_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "core/civil.h"
#include "core/hash.h"
#include "logs/formats/w3c_fields.h"
#include "platform/clock.h"
#include "tests/analysis/summary_expect.h"
#include "tests/support/test_support.h"
#include "tests/support/log_bytes.h"

namespace tarv {
namespace {

using test::ExpectSameAnalysis;
using test::MixedFileAnalysis;

constexpr int64_t kMadeAt = 1700000000;

SummaryHeader Header(std::string machine = "WEB01") {
  SummaryHeader header;
  header.machine = std::move(machine);
  header.logPath = "C:\\inetpub\\logs\\LogFiles\\W3SVC1";
  header.site = "W3SVC1";
  header.fileName = "u_ex260130.log";
  header.since = 1769731200;
  header.until = 1769990399;
  header.madeAt = kMadeAt;
  return header;
}

std::string Write(const Analysis& a, const ScanStats& scan = {}, const SummaryHeader& header = Header()) {
  std::string out;
  EXPECT_TRUE(WriteSummary(a, test::WithLogBytes(scan), header, out));
  return out;
}

struct ReadResult {
  bool ok = false;
  std::string error;
  std::string detail;  // where a file is damaged
  SummaryHeader header;
  ScanStats counters;
};

ReadResult Read(std::string_view bytes, Analysis& into) {
  ReadResult r;
  r.header.version = 99;
  r.ok = ReadSummary(bytes, into, r.counters, r.header, r.error, SummaryLimits(), r.detail);
  return r;
}

uint64_t Zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
size_t VarintBytes(uint64_t v) {
  size_t n = 1;
  for (; v >= 0x80; v >>= 7) ++n;
  return n;
}

// The offset of item 14 in a summary written with Header(), the scan
// counters of WithLogBytes and no sections: texts after their varint
// lengths, times as zigzag varints, the bytes as a varint and the two others
// as their differences from it (a byte each), and a byte for the count of
// sections.
size_t CountersOffset(const SummaryHeader& h = Header()) {
  size_t at = 8 + 4;
  for (const std::string* text : {&h.machine, &h.logPath, &h.site, &h.fileName}) {
    at += VarintBytes(text->size()) + text->size();
  }
  for (int64_t time : {h.since, h.until, h.madeAt}) at += VarintBytes(Zigzag(time));
  return at + VarintBytes(test::kFixtureLogBytes) + 2 + 1;
}

// Varints as the packed form writes them: 7 bits a byte, the lowest first.
std::string V(std::initializer_list<uint64_t> values) {
  std::string out;
  for (uint64_t v : values) {
    for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    out.push_back(static_cast<char>(v));
  }
  return out;
}

// A run's head: its gap shifted by three, 4 on the series' last run, its
// length of 1 to 3, plus one.
constexpr uint64_t Head(uint64_t gap, bool last, uint64_t length) { return (gap << 3 | (last ? 4 : 0) | length) + 1; }

// The offset after n varints from at.
size_t SkipVarints(const std::string& bytes, size_t at, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    while (static_cast<uint8_t>(bytes.at(at)) & 0x80) ++at;
    ++at;
  }
  return at;
}
// The offset after the packed runs of one series from at: per run a head,
// its length when that is more than 3, and its values.
size_t SkipRuns(const std::string& bytes, size_t at) {
  while (true) {
    uint64_t head = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = static_cast<uint8_t>(bytes.at(at++));
      head |= uint64_t{b & 0x7Fu} << shift;
      if (b < 0x80) break;
    }
    if (head == 0) return at;
    uint64_t n = (head - 1) & 3;
    if (n == 0) {
      n = 0;
      for (int shift = 0;; shift += 7) {
        const uint8_t b = static_cast<uint8_t>(bytes.at(at++));
        n |= uint64_t{b & 0x7Fu} << shift;
        if (b < 0x80) break;
      }
    }
    at = SkipVarints(bytes, at, n);
    if (((head - 1) & 4) != 0) return at;
  }
}
// The counters, the error log's lines third among them.
constexpr size_t kCounters = 19;
// Items 15 to 17, the attack categories, field counts and method counts, as
// packed runs after the counters.
size_t MethodCountsOffset(const std::string& bytes) {
  return SkipRuns(bytes, SkipRuns(bytes, SkipVarints(bytes, CountersOffset(), kCounters)));
}
size_t StatusCountsOffset(const std::string& bytes) { return SkipRuns(bytes, MethodCountsOffset(bytes)); }
// Of an analysis without counters, statuses and times: each counter a byte,
// the five arrays each the 0 of an empty series.
size_t DaysOffset() { return CountersOffset() + kCounters + 5; }

uint32_t GetU32(const std::string& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}
void PutU32(std::string& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
void PutU64(std::string& bytes, size_t at, uint64_t v) { std::memcpy(bytes.data() + at, &v, 8); }
std::string U32Bytes(uint32_t v) {
  std::string s;
  AppendU32(s, v);
  return s;
}
std::string U64Bytes(uint64_t v) {
  std::string s;
  AppendU64(s, v);
  return s;
}

// Two files' worth of traffic over three days, with HTTP.sys error lines and
// nodes both named and known only by address.
Analysis ThreeDayAnalysis() {
  Analysis total;
  Analysis named = MixedFileAnalysis(1, 6000, 3, "WEB01", true, 40);
  Analysis unnamed = MixedFileAnalysis(2, 3000, 2, "", false, 0);
  MergeAnalysis(total, named);
  MergeAnalysis(total, unnamed);
  FinishAnalysis(total);
  return total;
}

// What a window's cut does to an error log: up to `lines` of a category
// leave its days for the counts of lines cut.
void CutErrorLines(HttpErrStats& errors, HttpErrCategory category, uint32_t lines) {
  for (HttpErrDay& day : errors.days) {
    for (size_t i = category; i < day.counts.size() && lines != 0; i += kHttpErrCategoryCount) {
      const uint32_t taken = std::min(day.counts[i], lines);
      day.counts[i] -= taken;
      errors.cutByCategory[category] += taken;
      lines -= taken;
    }
  }
  ASSERT_EQ(lines, 0u);
}

TEST(SummaryFile, RoundTripGivesBackEveryStoredMember) {
  Analysis original = ThreeDayAnalysis();
  ASSERT_EQ(original.days.size(), 3u);
  ASSERT_GT(original.httpErr.reasons.count(), 0u);
  ASSERT_EQ(original.fileNodes.size(), 2u);
  original.cutRequests[2] = 300;  // days its writer left out of the series
  original.cutRequests[5] = 7;
  original.farDayRequests[5] = 10;  // lines its agent left out of everything
  CutErrorLines(original.httpErr, kHttpErrServiceUnavailable, 4);  // error-log lines a window cut
  original.httpErr.farDayLines = 6;
  ScanStats scan;
  scan.bytes = 1000;
  scan.bytesRead = 900;
  scan.unpackedBytes = 5000000;  // some 500 bytes a line
  scan.seconds = 3.5;
  std::string bytes = Write(original, scan);

  Analysis copy;
  ReadResult r = Read(bytes, copy);
  ASSERT_TRUE(r.ok) << r.error << " " << r.detail;
  ExpectSameAnalysis(original, copy);
  SummaryHeader expected = Header();
  EXPECT_EQ(r.header.version, kSummaryVersion);
  EXPECT_EQ(r.header.machine, expected.machine);
  EXPECT_EQ(r.header.logPath, expected.logPath);
  EXPECT_EQ(r.header.site, expected.site);
  EXPECT_EQ(r.header.fileName, expected.fileName);
  EXPECT_EQ(r.header.since, expected.since);
  EXPECT_EQ(r.header.until, expected.until);
  EXPECT_EQ(r.header.madeAt, kMadeAt);
  EXPECT_EQ(r.counters.bytes, 1000u);
  EXPECT_EQ(r.counters.bytesRead, 900u);
  EXPECT_EQ(r.counters.unpackedBytes, 5000000u);
  EXPECT_EQ(r.counters.seconds, 0);

  // Written again from the copy, the file is the same byte for byte except
  // for the order of table entries, which follows each table's history.
  EXPECT_EQ(Write(copy, scan).size(), bytes.size());
}

TEST(SummaryFile, ReadingTwiceAddsCountsAndKeepsExtremes) {
  Analysis original = ThreeDayAnalysis();
  ScanStats scan;
  scan.bytes = 5000000;
  scan.sections.emplace_back();
  std::string bytes = Write(original, scan);

  Analysis twice;
  ScanStats counters;
  SummaryHeader header;
  std::string error;
  ASSERT_TRUE(ReadSummary(bytes, twice, counters, header, error));
  ASSERT_TRUE(ReadSummary(bytes, twice, counters, header, error));

  EXPECT_EQ(twice.lines, 2 * original.lines);
  EXPECT_EQ(twice.timeTakenSum, 2 * original.timeTakenSum);
  EXPECT_EQ(twice.statusCounts[200], 2 * original.statusCounts[200]);
  EXPECT_EQ(twice.httpErr.lines, 2 * original.httpErr.lines);
  EXPECT_EQ(counters.bytes, 10000000u);
  EXPECT_EQ(counters.sections.size(), 2u);
  EXPECT_EQ(twice.fileNodes.size(), 2 * original.fileNodes.size());
  EXPECT_TRUE(twice.clientSketch.registers == original.clientSketch.registers);
  EXPECT_TRUE(twice.sessionSketch.registers == original.sessionSketch.registers);

  ASSERT_EQ(twice.days.size(), original.days.size());
  for (size_t d = 0; d < original.days.size(); ++d) {
    const DayStats& o = original.days[d];
    const DayStats& t = twice.days[d];
    ASSERT_EQ(t.date, o.date);
    for (size_t s = 0; s < o.requestsPerSecond.size(); ++s) {
      ASSERT_EQ(t.requestsPerSecond[s], 2 * o.requestsPerSecond[s]) << s;
    }
    EXPECT_EQ(t.hourRegisters, o.hourRegisters);
    EXPECT_TRUE(t.clientSketch == o.clientSketch);
  }
  for (const auto& entry : original.endpoints) {
    const EndpointStats& t = twice.endpoints.FindOrAdd(entry.hash, entry.key);
    EXPECT_EQ(t.requests, 2 * entry.payload.requests);
    EXPECT_EQ(t.firstMinute, entry.payload.firstMinute);
    EXPECT_EQ(t.lastMinute, entry.payload.lastMinute);
    EXPECT_EQ(t.maxTimeTaken, entry.payload.maxTimeTaken);
  }
  for (const auto& entry : original.clients) {
    const ClientStats& t = twice.clients.FindOrAdd(entry.hash, entry.key);
    EXPECT_EQ(t.requests, 2 * entry.payload.requests);
    EXPECT_EQ(t.peakPerMinute, entry.payload.peakPerMinute);
  }
}

TEST(SummaryFile, MagicAndVersion) {
  std::string valid = Write(Analysis());
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
    uint32_t version;
  };
  std::string wrongEighth = valid;
  wrongEighth[7] = '!';
  std::string version3 = valid;
  PutU32(version3, 8, 3);
  std::string version9 = valid;
  PutU32(version9, 8, 9);
  const Case cases[] = {
      {"empty", "", "summaryInvalid", 99},
      {"seven bytes", valid.substr(0, 7), "summaryInvalid", 99},
      {"different eighth byte", wrongEighth, "summaryInvalid", 99},
      {"magic alone", valid.substr(0, 8), "summaryVersion", 0},
      {"version cut", valid.substr(0, 11), "summaryVersion", 0},
      {"version 3", version3, "summaryVersion", 3},
      {"version 9", version9, "summaryVersion", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Analysis a;
    ReadResult r = Read(c.bytes, a);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.header.version, c.version);
    // Nothing after the version is read.
    EXPECT_TRUE(r.header.machine.empty());
    EXPECT_EQ(r.counters.bytes, 0u);
  }
}

TEST(SummaryFile, CutShortAnywhereIsInvalidAndKeepsWhatCameBefore) {
  Analysis original = MixedFileAnalysis(3, 400, 1, "WEB01", true, 5);
  ScanStats scan;
  scan.sections.emplace_back();
  std::string bytes = Write(original, scan);
  for (size_t cut = 12; cut < bytes.size(); cut += 4001) {
    Analysis a;
    ReadResult r = Read(std::string_view(bytes).substr(0, cut), a);
    ASSERT_FALSE(r.ok) << cut;
    ASSERT_EQ(r.error, "summaryInvalid") << cut;
  }
  // Cut after the counters: they were merged, the arrays after them were not.
  std::string noScanSections = Write(original);
  Analysis partial;
  ReadResult r =
      Read(std::string_view(noScanSections).substr(0, SkipVarints(noScanSections, CountersOffset(), kCounters) + 2), partial);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(partial.lines, original.lines);
  EXPECT_EQ(partial.statusCounts[200], 0u);
  // Short of the requests cut from the series (a count and six zeros at the
  // end): everything but the last file-node list.
  Analysis almost;
  r = Read(std::string_view(noScanSections).substr(0, noScanSections.size() - 8), almost);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(almost.endpoints.count(), original.endpoints.count());
  EXPECT_TRUE(almost.fileNodes.empty());
}

// The method counts stored with more or fewer elements than the reader keeps.
TEST(SummaryFile, CountedArraysOfOtherLengths) {
  Analysis original = MixedFileAnalysis(4, 500, 1, "WEB01", true, 3);
  for (uint64_t& count : original.methodCounts) count += 1;  // one run of all eight
  original.methodCounts[6] = 5;
  original.methodCounts[7] = 6;
  original.lines += 19;  // no more methods than lines
  const std::string bytes = Write(original);
  const size_t at = MethodCountsOffset(bytes);
  const size_t end = StatusCountsOffset(bytes);
  auto methods = [&original](size_t n, std::initializer_list<uint64_t> beyond) {
    std::string out = V({Head(0, true, 0), n + beyond.size()});
    for (size_t m = 0; m < n; ++m) out += V({original.methodCounts[m]});
    for (uint64_t count : beyond) out += V({count});
    return out;
  };
  ASSERT_EQ(bytes.substr(at, end - at), methods(kMethodCount, {}));

  std::string longer = bytes;
  longer.replace(at, end - at, methods(kMethodCount, {7, 7, 7}));
  Analysis fromLonger;
  ReadResult r = Read(longer, fromLonger);
  ASSERT_TRUE(r.ok) << r.error << " " << r.detail;
  ExpectSameAnalysis(original, fromLonger);

  std::string shorter = bytes;
  shorter.replace(at, end - at, methods(6, {}));
  Analysis fromShorter;
  r = Read(shorter, fromShorter);
  ASSERT_TRUE(r.ok) << r.error << " " << r.detail;
  EXPECT_EQ(fromShorter.methodCounts[6], 0u);
  EXPECT_EQ(fromShorter.methodCounts[7], 0u);
  fromShorter.methodCounts[6] = 5;
  fromShorter.methodCounts[7] = 6;
  ExpectSameAnalysis(original, fromShorter);
}

// A day whose per-second arrays are known, so that its record's layout is too.
Analysis OneKnownDay() {
  Analysis a;
  a.lines = 24;  // the requests of its day
  DayStats& day = a.days.emplace_back(20260131);
  day.requestsPerSecond[5] = 7;
  day.requestsPerSecond[6] = 8;
  day.requestsPerSecond[86399] = 9;
  day.statusMinutes[0] = 24;
  day.hourRegisters[3] = 4;
  day.hourRegisters[23 * 4096 + 4095] = 5;
  day.clientSketch[100] = 6;
  NodeSeries& node = day.nodeMinutes.FindOrAdd(HashBytes("WEB01"), "WEB01");
  node.counts[8639] = 3;
  return a;
}

// The parts of its record, in order: the date (packed, with the first busy
// second), the eight series and the node table.
enum KnownDayPart { kDate, kStatus, kBytesOut, kBytesIn, kLatency, kSeconds, kConcurrency, kHours, kSketch, kNodes };

std::string NodeTableHead() { return U64Bytes(1) + U64Bytes(HashBytes("WEB01")) + U32Bytes(5) + "WEB01"; }


// Its record as the writer writes it, every series packed from its origin
// at the first busy second, second 5: minute 0, hour 0.
std::vector<std::string> PackedKnownDay() {
  return {
      V({Zigzag(DaysFromDate(20260131)), 5}),
      V({Head(0, true, 1), 24}),
      V({0}),
      V({0}),
      V({0}),
      V({Head(0, false, 2), 7, 8, Head(86399 - 7 - 1, true, 1), 9}),  // seconds 5 and 6, 86,399
      V({0}),
      V({Head(Zigzag(3), false, 1), 4, Head(98303 - 4 - 1, true, 1), 5}),  // registers 3 and 98,303
      V({Head(Zigzag(100), true, 1), 6}),
      V({1, 0, 5}) + "WEB01" + V({0, Head(Zigzag(8639), true, 1), 3}),  // a new key; runs, count 8,639
  };
}

// Its record as version 5 wrote it: per series its length and number of runs,
// per run its first index, its length and its values at full width.
std::vector<std::string> FullWidthKnownDay() {
  auto words = [](std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values) AppendU32(out, v);
    return out;
  };
  return {
      U32Bytes(20260131),
      words({8640, 1, 0, 1, 24}),
      words({1440, 0}),
      words({1440, 0}),
      words({92160, 0}),
      words({86400, 2, 5, 2, 7, 8, 86399, 1, 9}),
      words({86401, 0}),
      words({98304, 2, 3, 1}) + "\x04" + words({98303, 1}) + "\x05",
      words({16384, 1, 100, 1}) + "\x06",
      NodeTableHead() + words({8640, 1, 8639, 1, 3}),
  };
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += part;
  return out;
}

// Where a part begins within its record.
size_t PartAt(const std::vector<std::string>& parts, KnownDayPart part) {
  size_t at = 0;
  for (size_t i = 0; i < static_cast<size_t>(part); ++i) at += parts[i].size();
  return at;
}

// The day written by version 5 into an otherwise empty summary.
std::string FullWidthKnownDaySummary() {
  std::string bytes = test::EmptyFullWidthSummary();
  PutU64(bytes, test::kFullWidthLinesAt, 24);
  PutU64(bytes, test::kFullWidthDaysAt, 1);
  bytes.insert(test::kFullWidthDaysAt + 8, Joined(FullWidthKnownDay()));
  return bytes;
}

TEST(SummaryFile, ADayIsWrittenAsPackedRuns) {
  const std::string bytes = Write(OneKnownDay());
  ASSERT_EQ(bytes[DaysOffset()], 1);
  const std::string record = Joined(PackedKnownDay());
  EXPECT_EQ(bytes.substr(DaysOffset() + 1, record.size()), record);
  EXPECT_EQ(bytes[DaysOffset() + 1 + record.size()], 0);  // no endpoints

  Analysis copy;
  ReadResult r = Read(bytes, copy);
  ASSERT_TRUE(r.ok) << r.error << " " << r.detail;
  ExpectSameAnalysis(OneKnownDay(), copy);
}

// A request is counted in one node's minute at most: a node series of more
// requests than the file's lines is refused, in the runs of version 5 and in
// the packed records, whose node may also be written as the day's status
// minutes. The known day has 24 lines.
TEST(SummaryFile, NodeSeriesBeyondTheLinesAreRefused) {
  auto words = [](std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values) AppendU32(out, v);
    return out;
  };
  auto packed = [](const std::string& nodes) {
    std::vector<std::string> parts = PackedKnownDay();
    parts[kNodes] = nodes;
    std::string bytes = Write(OneKnownDay());
    bytes.replace(DaysOffset() + 1, Joined(PackedKnownDay()).size(), Joined(parts));
    return bytes;
  };
  auto fullWidth = [&words](uint32_t count) {
    std::vector<std::string> parts = FullWidthKnownDay();
    parts[kNodes] = NodeTableHead() + words({8640, 1, 8639, 1, count});
    std::string bytes = test::EmptyFullWidthSummary();
    PutU64(bytes, test::kFullWidthLinesAt, 24);
    PutU64(bytes, test::kFullWidthDaysAt, 1);
    bytes.insert(test::kFullWidthDaysAt + 8, Joined(parts));
    return bytes;
  };
  const std::string node = V({1, 0, 5}) + "WEB01";
  struct Case {
    const char* name;
    std::string bytes;
    bool refused;
  } cases[] = {
      {"version 5, as many as the lines", fullWidth(24), false},
      {"version 5, one more", fullWidth(25), true},
      {"version 5, 2^32 - 1", fullWidth(0xFFFFFFFF), true},
      {"packed runs, as many as the lines", packed(node + V({0, Head(Zigzag(8639), true, 1), 24})), false},
      {"packed runs, one more", packed(node + V({0, Head(Zigzag(8639), true, 1), 25})), true},
      {"packed runs over two minutes", packed(node + V({0, Head(Zigzag(8638), true, 2), 12, 13})), true},
      {"the day's status minutes", packed(node + V({1})), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Analysis a;
    ReadResult r = Read(c.bytes, a);
    EXPECT_EQ(r.ok, !c.refused) << r.error << " " << r.detail;
    EXPECT_EQ(r.error, c.refused ? "summaryInvalid" : "");
  }
}

// The known day in either version, with bytes put into its record at an
// offset within one part (packed: the part replaced by `inserted`): the
// summary must still read as the known day.
struct Stretched {
  const char* name;
  bool packed;
  KnownDayPart part;
  size_t within;
  std::string inserted;
  uint32_t runLength;  // version 5: the last run's new length, or 0 to leave it
  size_t runLengthWithin;
};

void ExpectReadsAsTheKnownDay(const Stretched& c) {
  SCOPED_TRACE(c.name);
  std::string bytes = c.packed ? Write(OneKnownDay()) : FullWidthKnownDaySummary();
  const size_t recordAt = c.packed ? DaysOffset() + 1 : test::kFullWidthDaysAt + 8;
  const size_t partAt = recordAt + PartAt(c.packed ? PackedKnownDay() : FullWidthKnownDay(), c.part);
  if (c.runLength != 0) PutU32(bytes, partAt + c.runLengthWithin, c.runLength);
  if (c.packed) {
    bytes.replace(partAt, PackedKnownDay()[c.part].size(), c.inserted);
  } else {
    bytes.insert(partAt + c.within, c.inserted);
  }
  Analysis copy;
  ReadResult r = Read(bytes, copy);
  ASSERT_TRUE(r.ok) << r.error << " " << r.detail;
  ExpectSameAnalysis(OneKnownDay(), copy);
}

TEST(SummaryFile, RunsBeyondTheArrayAreSkipped) {
  const Stretched cases[] = {
      // The last run, at second 86,399, gains a value past the end.
      {"full width: a second value past the end", false, kSeconds, 4 * 9, U32Bytes(11), 2, 4 * 7},
      {"packed: a second value past the end", true, kSeconds, 0,
       V({Head(0, false, 2), 7, 8, Head(86391, true, 2), 9, 11}), 0, 0},
      {"packed: a run that starts past the end", true, kSeconds, 0,
       V({Head(0, false, 2), 7, 8, Head(86391, false, 1), 9, Head(200, true, 1), 11}), 0, 0},
      {"packed: a run as far as a gap goes", true, kSeconds, 0,
       V({Head(0, false, 2), 7, 8, Head(86391, false, 1), 9, ~uint64_t{0}, 11, 12}), 0, 0},
  };
  for (const Stretched& c : cases) ExpectReadsAsTheKnownDay(c);
}

TEST(SummaryFile, RegisterRunsBeyondTheSeriesAreSkipped) {
  // The last hour register's run, at register 98,303, grows by two registers
  // past the end.
  const Stretched cases[] = {
      {"full width", false, kHours, 4 * 4 + 1 + 8 + 1, "\x33\x33", 3, 4 * 4 + 1 + 4},
      {"packed", true, kHours, 0, V({Head(6, false, 1), 4, Head(98298, true, 3), 5, 0x33, 0x33}), 0, 0},
  };
  for (const Stretched& c : cases) ExpectReadsAsTheKnownDay(c);
}

// Day records as short as the format allows: every series without runs, or
// holding one count of the first minute and second, one hour register and one
// sketch register. 2,000 of them read back and write no larger than they were
// read: written out as the pages they take, days of one request would take
// 0.1 MB each.
TEST(SummaryFile, DaysAreWrittenNoLargerThanTheyWereRead) {
  auto series = [](bool one, uint8_t value) { return one ? V({Head(0, true, 1), value}) : V({0}); };
  int64_t previousDay = 0;
  auto day = [&series, &previousDay](uint32_t date, bool oneRequest) {
    const int64_t dayNumber = DaysFromDate(date);
    std::string d = V({Zigzag(dayNumber - previousDay), 0});           // the date, second 0
    previousDay = dayNumber;
    d += series(oneRequest, 1);                                         // status minutes
    d += series(false, 0) + series(false, 0) + series(false, 0);        // bytes, latency
    d += series(oneRequest, 1) + series(false, 0);                      // seconds
    d += series(oneRequest, 5) + series(oneRequest, 3);                 // registers
    return d + V({0});                                                  // no nodes
  };
  // Days that carry nothing are never written, and are refused.
  for (bool oneRequest : {false, true}) {
    SCOPED_TRACE(oneRequest ? "one request a day" : "empty days");
    constexpr uint32_t kDays = 400;  // as many as a summary may hold whatever its size
    Analysis requests;
    requests.lines = kDays;
    std::string bytes = Write(requests);
    std::string days;
    previousDay = 0;
    for (uint32_t i = 0; i < kDays; ++i) {
      days += day(20000000 + i / 336 * 10000 + (i / 28 % 12 + 1) * 100 + i % 28 + 1, oneRequest);
    }
    bytes.replace(DaysOffset() + 1, 1, V({kDays}) + days);  // the lines took a byte more

    Analysis read;
    ReadResult r = Read(bytes, read);
    ASSERT_EQ(r.ok, oneRequest) << r.error << " " << r.detail;
    if (!oneRequest) continue;
    ASSERT_EQ(read.days.size(), kDays);
    const std::string again = Write(read);
    EXPECT_LE(again.size(), bytes.size());
    Analysis back;
    ASSERT_TRUE(Read(again, back).ok);
    ExpectSameAnalysis(read, back);
  }
}

// A sparse log's summary stays smaller than the log: a client of one request
// (a log line of some 60 bytes) costs some 20 bytes, its address as four
// bytes, its minutes after the first as one byte each (some 31 bytes
// before) and its day three. Keys that only look like addresses stay text.
TEST(SummaryFile, ClientsOfOneRequestTakeFewBytes) {
  Analysis clients;
  constexpr uint32_t kClients = 2000;
  constexpr uint32_t kMinute = 29500000;  // a Unix minute of 2026
  for (uint32_t i = 0; i < kClients; ++i) {
    const std::string address = "198." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".7";
    ClientStats& c = clients.clients.FindOrAdd(HashBytes(address), address);
    c.requests = 1;
    c.firstMinute = c.lastMinute = c.currentMinute = kMinute + i * 11;
    c.peakPerMinute = c.currentMinuteRequests = 1;
    clients.clientDays.Add(HashBytes(address), static_cast<int32_t>(c.firstMinute / kMinutesPerDay), 2);
  }
  for (const char* text : {"010.0.0.1", "1.2.3.256", "1.2.3", "1.2.3.4.", "::1", "1.2.3.4 "}) {
    clients.clients.FindOrAdd(HashBytes(text), text).requests = 2;
  }
  clients.lines = kClients + 12;
  const std::string bytes = Write(clients);
  EXPECT_LT(bytes.size() - Write(Analysis()).size(), size_t{kClients} * 21 + 100);
  Analysis back;
  ASSERT_TRUE(Read(bytes, back).ok);
  ExpectSameAnalysis(clients, back, true);
}

// A table of 70,000 clients fills 131,072 slots to the share at which a table
// read in the slot order of its file piles its entries up: it reads back
// whole.
TEST(SummaryFile, LargeTablesReadBack) {
  Analysis original;
  for (int i = 0; i < 70000; ++i) {
    const std::string client = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                               std::to_string(i % 256);
    original.clients.FindOrAdd(HashBytes(client), client).requests = 1;
  }
  original.lines = 70000;
  original.clients.Canonicalize();
  Analysis copy;
  ReadResult r = Read(Write(original), copy);
  ASSERT_TRUE(r.ok) << r.error << " " << r.detail;
  EXPECT_EQ(copy.clients.count(), original.clients.count());
}

TEST(SummaryFile, MadeAtIsTheTimeOfWritingWhenNotGiven) {
  platform::SetClockForTesting(int64_t{1234567890} * 1000 + 999);
  SummaryHeader header = Header();
  header.madeAt = 0;
  Analysis a;
  ReadResult r = Read(Write(Analysis(), {}, header), a);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.header.madeAt, 1234567890);
  r = Read(Write(Analysis(), {}, Header()), a);
  EXPECT_EQ(r.header.madeAt, kMadeAt);
}

LineFormat SectionFormat() {
  LineFormat f;
  f.columnField[0] = kFieldDate;
  f.columnField[127] = kFieldTimeTaken;
  f.fieldColumn[kFieldTimeTaken] = 127;
  // Known names are stored as indexes, others as their text.
  f.columnNames = {"date", "time-taken", "X-Custom"};
  f.schemaId = 0x1234567890ABCDEFULL;
  f.valid = 5;
  f.trailingTime = 2;
  f.custom = 1;
  f.name = "custom";
  f.steps = {{"[", kFieldTime}, {"] ", kStepEnd}};
  return f;
}

FieldsSection Section(std::string label, uint32_t fileIndex, LineFormat format = SectionFormat()) {
  FieldsSection s;
  s.offset = 4096;
  s.label = std::move(label);
  s.fileIndex = fileIndex;
  s.format = std::move(format);
  return s;
}

TEST(SummaryFile, FieldSections) {
  ScanStats scan;
  LineFormat unnamed;
  unnamed.name = nullptr;
  scan.sections = {Section("own.log", 0), Section("", 1), Section("", 2, unnamed)};
  SummaryHeader header = Header();
  header.labels = {"a.log", "b.log"};
  Analysis a;
  ReadResult r = Read(Write(Analysis(), scan, header), a);
  ASSERT_TRUE(r.ok) << r.error << " " << r.detail;
  ASSERT_EQ(r.counters.sections.size(), 3u);
  EXPECT_EQ(r.counters.sections[0].label, "own.log");
  EXPECT_EQ(r.counters.sections[1].label, "b.log");
  EXPECT_EQ(r.counters.sections[2].label, "");
  const FieldsSection& s = r.counters.sections[1];
  EXPECT_EQ(s.fileIndex, 0u);
  EXPECT_EQ(s.offset, 4096u);
  EXPECT_EQ(s.format->columnField[0], kFieldDate);
  EXPECT_EQ(s.format->columnField[1], -1);
  EXPECT_EQ(s.format->columnField[127], kFieldTimeTaken);
  EXPECT_EQ(s.format->fieldColumn[kFieldTimeTaken], 127);
  EXPECT_EQ(s.format->fieldColumn[kFieldDate], -1);
  EXPECT_EQ(s.format->columnNames, (std::vector<std::string>{"date", "time-taken", "X-Custom"}));
  EXPECT_EQ(s.format->lastColumn, -1);
  EXPECT_EQ(s.format->schemaId, 0x1234567890ABCDEFULL);
  EXPECT_EQ(s.format->valid, 1);
  EXPECT_EQ(s.format->trailingTime, 2);
  EXPECT_EQ(s.format->custom, 1);
  EXPECT_EQ(s.format->ncsa, 0);
  EXPECT_STREQ(s.format->name, "custom");
  ASSERT_EQ(s.format->steps.size(), 2u);
  EXPECT_EQ(s.format->steps[0].literal, "[");
  EXPECT_EQ(s.format->steps[0].field, kFieldTime);
  EXPECT_EQ(s.format->steps[1].field, kStepEnd);
  EXPECT_STREQ(r.counters.sections[2].format->name, "w3c");
}

// A small log's summary is mostly its header and sections, which version 7
// packs: cut at any byte it is refused, whole it reads back.
TEST(SummaryFile, ASmallSummaryCutAtAnyByteIsInvalid) {
  Analysis original = MixedFileAnalysis(6, 3, 1, "WEB01", true, 1);
  ScanStats scan;
  scan.sections = {Section("", 0, ParseFieldsDirective("#Fields: date time s-ip cs-method cs-uri-stem c-ip "
                                                       "cs(User-Agent) sc-status X-Custom time-taken"))};
  SummaryHeader header = Header();
  header.logPath = "C:\\inetpub\\logs\\LogFiles\\W3SVC1\\u_ex260130.log";
  // Where a summary of an earlier build ends: before the requests its agent
  // left out, which it writes only when there are any.
  const size_t earlierEnd = Write(original, scan, header).size();
  original.farDayRequests[4] = 3;
  const std::string bytes = Write(original, scan, header);
  for (size_t cut = 12; cut < bytes.size(); ++cut) {
    Analysis a;
    ReadResult r = Read(std::string_view(bytes).substr(0, cut), a);
    ASSERT_EQ(r.ok, cut == earlierEnd) << cut;
    if (!r.ok) {
      ASSERT_EQ(r.error, "summaryInvalid") << cut;
    }
  }
  Analysis back;
  ReadResult r = Read(bytes, back);
  ASSERT_TRUE(r.ok) << r.error << " " << r.detail;
  EXPECT_EQ(r.header.fileName, "u_ex260130.log");
  ASSERT_EQ(r.counters.sections.size(), 1u);
  const LineFormat& read = *r.counters.sections[0].format;
  const LineFormat& written = *scan.sections[0].format;
  EXPECT_EQ(read.columnNames, written.columnNames);
  EXPECT_EQ(std::memcmp(read.columnField, written.columnField, sizeof read.columnField), 0);
  EXPECT_EQ(std::memcmp(read.fieldColumn, written.fieldColumn, sizeof read.fieldColumn), 0);
  EXPECT_EQ(read.lastColumn, written.lastColumn);
  EXPECT_EQ(read.schemaId, written.schemaId);
  EXPECT_EQ(read.valid, written.valid);
  ExpectSameAnalysis(original, back);
}

// Sections read back share one copy per distinct format, as they did when
// scanned; formats that differ in any one member stay apart, so the file
// written again is the same byte for byte.
TEST(SummaryFile, SectionsOfEqualFormatsShareOneCopy) {
  LineFormat stored = SectionFormat();
  stored.valid = 1;  // as the reader gives it back
  std::vector<LineFormat> formats(5, stored);
  formats[1].columnNames[1] = "time";
  formats[2].trailingTime = 1;
  formats[3].steps[1].literal = "]";
  formats[4].name = "w3c";
  ScanStats scan;
  for (uint32_t i = 0; i < 1000; ++i) {
    scan.sections.push_back(Section("a.log", 0, formats[i % formats.size()]));
    scan.sections.back().offset = i;
  }
  const std::string bytes = Write(Analysis(), scan);
  Analysis a;
  ReadResult r = Read(bytes, a);
  ASSERT_TRUE(r.ok) << r.error << " " << r.detail;
  ASSERT_EQ(r.counters.sections.size(), 1000u);
  std::set<const LineFormat*> copies;
  for (const FieldsSection& section : r.counters.sections) copies.insert(&*section.format);
  EXPECT_EQ(copies.size(), formats.size());
  EXPECT_TRUE(Write(Analysis(), r.counters) == bytes);
}

// A stored format is used to read lines again, so every field and column it
// names must lie within the tables they index.
TEST(SummaryFile, SectionsThatIndexOutsideTheTablesAreRefused) {
  struct Case {
    std::string name;
    void (*change)(LineFormat&);
    bool ok;
  } cases[] = {
      {"as made", [](LineFormat&) {}, true},
      {"last field", [](LineFormat& f) { f.columnField[5] = kFieldCount - 1; }, true},
      {"column field past the fields", [](LineFormat& f) { f.columnField[5] = kFieldCount; }, false},
      {"column field below -1", [](LineFormat& f) { f.columnField[5] = -2; }, false},
      {"field column below -1", [](LineFormat& f) { f.fieldColumn[kFieldStatus] = -7; }, false},
      {"step field past the fields", [](LineFormat& f) { f.steps[0].field = kFieldCount; }, false},
      {"step field below the end mark", [](LineFormat& f) { f.steps[0].field = -3; }, false},
      {"last column below -1", [](LineFormat& f) { f.lastColumn = -5; }, false},
  };
  for (const Case& c : cases) {
    ScanStats scan;
    LineFormat format = SectionFormat();
    c.change(format);
    scan.sections = {Section("a.log", 0, format)};
    Analysis a;
    ReadResult r = Read(Write(Analysis(), scan), a);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.counters.sections.size(), c.ok ? 1u : 0u) << c.name;
  }
}

// Field presence is counted in runs; a summary of an analysis that was not
// finished still carries the last run.
TEST(SummaryFile, AnUnfinishedAnalysisKeepsItsPendingFieldCounts) {
  Analysis a;
  test::RecordStore store;
  for (auto& fields : test::RealisticMix(500, 7, 2)) AddRecord(a, store.Make(std::move(fields)));
  ASSERT_GT(a.presencePending, 0u);
  Analysis back;
  ASSERT_TRUE(Read(Write(a), back).ok);
  FinishAnalysis(a);
  for (int f = 0; f < kFieldCount; ++f) EXPECT_EQ(back.fieldCounts[f], a.fieldCounts[f]) << f;
}

TEST(SummaryFile, UnknownFormatNamesReadAsW3c) {
  ScanStats scan;
  scan.sections = {Section("", 0)};
  std::string bytes = Write(Analysis(), scan);
  // The name is stored as its index among the six: the one byte that
  // differs from the same section of another name.
  LineFormat json = SectionFormat();
  json.name = "json";
  scan.sections = {Section("", 0, json)};
  const std::string other = Write(Analysis(), scan);
  const size_t at = static_cast<size_t>(std::mismatch(bytes.begin(), bytes.end(), other.begin()).first - bytes.begin());
  ASSERT_EQ(bytes[at], 5);
  ASSERT_EQ(other[at], 4);
  for (uint64_t stored : {5, 6, 200, 0}) {
    std::string patched = bytes;
    patched.replace(at, 1, V({stored}));
    Analysis a;
    ReadResult r = Read(patched, a);
    ASSERT_TRUE(r.ok) << stored;
    EXPECT_STREQ(r.counters.sections[0].format->name, stored == 5 ? "custom" : "w3c");
  }
}

TEST(SummaryFile, PeekReadsTheHeaderAndTheLines) {
  Analysis original = MixedFileAnalysis(5, 300, 1, "WEB01", true, 0);
  std::string bytes = Write(original);
  SummaryHeader header;
  uint64_t lines = 99;
  std::string error;
  EXPECT_TRUE(PeekSummaryHeader(bytes, header, lines, error));
  EXPECT_EQ(lines, original.lines);
  EXPECT_EQ(header.machine, "WEB01");

  EXPECT_TRUE(
      PeekSummaryHeader(std::string_view(bytes).substr(0, SkipVarints(bytes, CountersOffset(), 3)), header, lines, error));
  EXPECT_EQ(lines, original.lines);

  EXPECT_FALSE(
      PeekSummaryHeader(std::string_view(bytes).substr(0, SkipVarints(bytes, CountersOffset(), 3) - 1), header, lines, error));
  EXPECT_EQ(error, "summaryInvalid");
  EXPECT_EQ(lines, 0u);

  // Sections that reach beyond the bytes given.
  ScanStats scan;
  scan.sections = {Section("", 0)};
  std::string withSection = Write(original, scan);
  error.clear();
  EXPECT_FALSE(PeekSummaryHeader(std::string_view(withSection).substr(0, CountersOffset() + 20), header,
                                 lines, error));
  EXPECT_EQ(error, "summaryInvalid");
}

// Analyses that no scan can make, written by the real writer: the reader
// refuses each of them.
TEST(SummaryFile, KeysThatDoNotFitTheirTableAreRefused) {
  struct Case {
    const char* name;
    void (*plant)(Analysis&);
  };
  const Case cases[] = {
      {"port of 3 bytes", [](Analysis& a) { a.ports.FindOrAdd(Fmix64(81), std::string("\x50\x00\x00", 3)); }},
      {"status combination of 7 bytes", [](Analysis& a) { a.statusCombos.FindOrAdd(3, "1234567"); }},
      {"day 1969-12-31", [](Analysis& a) { a.days.emplace_back(19691231).statusMinutes[0] = 1; }},
      {"day 0", [](Analysis& a) { a.days.emplace_back(0).statusMinutes[0] = 1; }},
      {"error-log day 1969-12-31",
       [](Analysis& a) {
         a.httpErr.days.push_back({19691231, std::vector<uint32_t>(kHttpErrDayCounts, 1)});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Analysis planted;
    c.plant(planted);
    Analysis a;
    ReadResult r = Read(Write(planted), a);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "summaryInvalid");
  }
  // Hashes are made again from the keys: an entry stored under another
  // hash reads back under its key's own.
  Analysis planted;
  planted.endpoints.FindOrAdd(HashBytes("/a"), "/b").requests = 2;
  planted.clients.FindOrAdd(0, "10.0.0.1").requests = 3;
  planted.lines = 5;
  DayStats& day = planted.days.emplace_back(20260131);
  day.statusMinutes[0] = 1;
  day.nodeMinutes.FindOrAdd(1, "WEB01");
  std::string dayKey(8, '\x01');
  AppendU32(dayKey, 20260131);
  planted.endpointDays.FindOrAdd(2, dayKey).requests = 4;
  planted.ports.FindOrAdd(Fmix64(80), std::string("\xBB\x01", 2)) = 5;
  Analysis a;
  ReadResult r = Read(Write(planted), a);
  ASSERT_TRUE(r.ok) << r.error << " " << r.detail;
  ASSERT_NE(a.endpoints.Find(HashBytes("/b"), "/b"), nullptr);
  EXPECT_EQ(a.endpoints.Find(HashBytes("/b"), "/b")->requests, 2u);
  EXPECT_NE(a.clients.Find(HashBytes("10.0.0.1"), "10.0.0.1"), nullptr);
  EXPECT_NE(a.days[0].nodeMinutes.Find(HashBytes("WEB01"), "WEB01"), nullptr);
  EXPECT_NE(a.endpointDays.Find(EndpointDayHash(20260131, 0x0101010101010101ULL), dayKey), nullptr);
  EXPECT_NE(a.ports.Find(Fmix64(443 + 1), std::string("\xBB\x01", 2)), nullptr);
}

// Counts that the bytes left cannot hold fail before anything is allocated.
TEST(SummaryFile, CountsBeyondTheBytesLeftAreRefused) {
  Analysis original = OneKnownDay();
  ScanStats scan;
  scan.sections = {Section("", 0)};
  const std::string bytes = Write(original, scan);
  // The section packed: its offset of 4,096 in two bytes, an empty label,
  // the count of names and the two known names, the runs of the column map's
  // differences from the names' fields, those of the field map (the date's
  // column -1 where the column map gives 0: one run of one value), the last
  // column, two bytes of flags, the name, the schema's rule and the stored
  // id, and the two steps.
  const size_t sectionsAt = CountersOffset() - 1;
  const size_t sectionAt = CountersOffset();
  const size_t labelLength = sectionAt + 2;
  const size_t names = labelLength + 1;
  const size_t schemaAt = bytes.find(U64Bytes(0x1234567890ABCDEFULL));
  ASSERT_NE(schemaAt, std::string::npos);
  const size_t flags = schemaAt - 4;
  const size_t fieldMap = flags - 1 - 2;
  ASSERT_EQ(bytes.substr(fieldMap, 2), V({Head(0, true, 1), Zigzag(-1)}));
  const size_t steps = schemaAt + 8;
  const size_t countersAt = steps + 1 + (1 + 1 + 1) + (1 + 2 + 1);
  const size_t daysAt = countersAt + (DaysOffset() - CountersOffset());
  ASSERT_EQ(bytes[daysAt], 1);
  const size_t recordAt = daysAt + 1;
  const size_t nodeTable = recordAt + PartAt(PackedKnownDay(), kNodes);
  ASSERT_EQ(bytes.substr(nodeTable, PackedKnownDay()[kNodes].size()), PackedKnownDay()[kNodes]);
  const size_t endpointsAt = nodeTable + PackedKnownDay()[kNodes].size();
  ASSERT_EQ(bytes[endpointsAt], 0);
  const size_t statusAt = recordAt + PartAt(PackedKnownDay(), kStatus);
  // Version 5 counted the runs of each series; it is still read.
  const std::string fullWidth = FullWidthKnownDaySummary();
  const size_t fullWidthDaysAt = test::kFullWidthDaysAt;
  const size_t statusRuns = fullWidthDaysAt + 8 + PartAt(FullWidthKnownDay(), kStatus) + 4;
  ASSERT_EQ(GetU32(fullWidth, statusRuns), 1u);
  const size_t fullWidthNodeTable = fullWidthDaysAt + 8 + PartAt(FullWidthKnownDay(), kNodes);
  const size_t fullWidthEndpointsAt = fullWidthNodeTable + FullWidthKnownDay()[kNodes].size();
  const std::string nodes = PackedKnownDay()[kNodes];
  const std::string web01 = V({5}) + "WEB01";

  struct Case {
    const char* name;
    const std::string& bytes;
    size_t at;
    size_t length;  // of the bytes replaced
    std::string replacement;
  };
  const Case cases[] = {
      {"machine name length", bytes, 12, 1, V({0xFFFFFFFF})},
      {"section count", bytes, sectionsAt, 1, V({0xFFFFFFFF})},
      {"label length", bytes, labelLength, 1, V({0x7FFFFFFF})},
      {"name count", bytes, names, 1, V({0x7FFFFFFF})},
      {"known name beyond the list", bytes, names + 1, 1, V({200 << 1 | 1})},
      {"field map column beyond 32 bits", bytes, fieldMap, 2, V({Head(0, true, 1), Zigzag(int64_t{1} << 40)})},
      {"flags beyond the six", bytes, flags, 1, std::string(1, '\x40')},
      {"step count", bytes, steps, 1, V({uint64_t{1} << 40})},
      {"day count", bytes, daysAt, 1, V({uint64_t{1} << 40})},
      {"first busy second 86,400", bytes, recordAt, PackedKnownDay()[kDate].size(),
       V({Zigzag(DaysFromDate(20260131)), 86400})},
      {"day before 1970", bytes, recordAt, PackedKnownDay()[kDate].size(), V({Zigzag(-1), 5})},
      {"run longer than the bytes left", bytes, statusAt, PackedKnownDay()[kStatus].size(),
       V({Head(0, true, 0), uint64_t{1} << 40, 24})},
      {"node table count", bytes, nodeTable, 1, V({uint64_t{1} << 60})},
      {"node key named before it was written", bytes, nodeTable, nodes.size(), V({1, 1, 0, 0})},
      {"node series of an unknown form", bytes, nodeTable, nodes.size(), V({1, 0}) + web01 + V({2})},
      {"two nodes as the status minutes", bytes, nodeTable, nodes.size(),
       V({2, 0}) + web01 + V({1, 0, 5}) + "WEB02" + V({1})},
      {"endpoint table count", bytes, endpointsAt, 1, V({~uint64_t{0}})},
      {"endpoint day naming no endpoint written", bytes, endpointsAt, 1, V({0, 1, 1, 0})},
      {"endpoint day before 1970", bytes, endpointsAt, 1, V({0, 1, 0}) + U64Bytes(7) + V({Zigzag(-1)})},
      {"full width: day count", fullWidth, fullWidthDaysAt, 8, U64Bytes(uint64_t{1} << 40)},
      {"full width: status minute runs", fullWidth, statusRuns, 4, U32Bytes(0x40000000)},
      {"full width: node table count", fullWidth, fullWidthNodeTable, 8, U64Bytes(uint64_t{1} << 60)},
      {"full width: endpoint table count", fullWidth, fullWidthEndpointsAt, 8, U64Bytes(~uint64_t{0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string patched = c.bytes;
    patched.replace(c.at, c.length, c.replacement);
    Analysis a;
    ReadResult r = Read(patched, a);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "summaryInvalid");
  }
  for (const std::string* unchanged : {&bytes, &fullWidth}) {
    Analysis a;
    ReadResult r = Read(*unchanged, a);
    EXPECT_TRUE(r.ok) << r.error << " " << r.detail;
  }
}

// Counts no log could hold are refused: lines beyond the bytes the scan read
// (a line takes a byte at least), statuses, bad lines, requests of the days
// and every counter of records beyond the lines, a sum beyond its count times
// the largest number a line carries, error-log days beyond the error log's
// lines. What an honest file holds at the bound is read.
TEST(SummaryFile, CountsNoLogCouldHoldAreRefused) {
  constexpr uint64_t kMax = ~uint64_t{0};
  // The status counts as one run from status 200 on.
  auto statuses = [](std::initializer_list<uint64_t> counts) {
    std::string out = V({((Zigzag(200) << 3) | 4 | counts.size()) + 1});
    for (uint64_t count : counts) out += V({count});
    return out;
  };
  auto days = [](uint64_t count) {
    std::string out = V({count});
    for (uint64_t d = 0; d < count; ++d) {
      out += V({Zigzag(d == 0 ? DaysFromCivil(2026, 1, 1) : 1), 0, Head(0, true, 1), 1}) + std::string(8, '\0');
    }
    return out;
  };
  // The 18 counters of a file of 3 lines, one of them set.
  enum { kOutside, kLines, kBad, kDirectives, kOrder, kTimeSum, kTimeCount, kOutSum, kOutCount, kInSum, kInCount,
         kAttack, kCard, kSecret, kSensitive, kServed, kAdmin, kRead };
  auto counters = [](std::initializer_list<std::pair<int, uint64_t>> set) {
    std::vector<uint64_t> c(18, 0);
    c[kLines] = 3;
    for (const auto& [at, value] : set) c[static_cast<size_t>(at)] = value;
    return c;
  };
  const std::string errorDay = V({1, Zigzag(DaysFromCivil(2026, 1, 1)), Head(0, true, 1), 5});
  struct Case {
    const char* name;
    test::PackedParts parts;
    bool refused;
  } cases[] = {
      {"lines 2^64 - 1", {.lines = kMax}, true},
      {"lines beyond the bytes scanned", {.lines = 206, .scanBytes = 205}, true},
      {"lines as many as the bytes scanned", {.lines = 205, .scanBytes = 205}, false},
      {"bad lines above the lines", {.lines = 3, .badLines = 4}, true},
      {"a status count above the lines", {.lines = 3, .statuses = statuses({kMax})}, true},
      {"two status counts of 2^63",
       {.lines = kMax, .statuses = statuses({uint64_t{1} << 63, uint64_t{1} << 63}), .scanBytes = kMax},
       true},
      {"status counts as many as the lines", {.lines = 3, .statuses = statuses({2, 1})}, false},
      {"days of more requests than lines", {.lines = 1, .days = days(2)}, true},
      {"days of as many requests as lines", {.lines = 2, .days = days(2)}, false},
      {"error-log days beyond the error log's lines", {.errorLines = 4, .errorDays = errorDay}, true},
      {"error-log lines 2^64 - 1", {.errorLines = kMax}, true},
      {"error-log lines beyond the bytes scanned", {.errorLines = 6, .errorDays = errorDay, .scanBytes = 5}, true},
      {"error-log days within its lines", {.errorLines = 5, .errorDays = errorDay}, false},
      {"every counter at its bound", {.counters = counters({{kOutside, 9}, {kBad, 3}, {kDirectives, 9}, {kOrder, 3},
                                                            {kTimeSum, 30}, {kTimeCount, 3}, {kOutSum, 30},
                                                            {kOutCount, 3}, {kInSum, 30}, {kInCount, 3},
                                                            {kAttack, 3}, {kCard, 3}, {kSecret, 3},
                                                            {kSensitive, 3}, {kServed, 3}, {kAdmin, 3}, {kRead, 9}}),
                                      .attacks = {3, 3, 3, 3}, .scanBytes = 9},
       false},
      {"lines outside the window beyond the bytes", {.counters = counters({{kOutside, 10}}), .scanBytes = 9}, true},
      {"directives beyond the bytes", {.counters = counters({{kDirectives, 10}}), .scanBytes = 9}, true},
      {"lines read beyond the bytes", {.counters = counters({{kRead, 10}}), .scanBytes = 9}, true},
      {"records out of order beyond the lines", {.counters = counters({{kOrder, 4}})}, true},
      {"time-taken count beyond the lines", {.counters = counters({{kTimeCount, 4}})}, true},
      {"bytes-out count beyond the lines", {.counters = counters({{kOutCount, 4}})}, true},
      {"bytes-in count beyond the lines", {.counters = counters({{kInCount, 4}})}, true},
      {"attack requests beyond the lines", {.counters = counters({{kAttack, kMax}})}, true},
      {"card requests beyond the lines", {.counters = counters({{kCard, 4}})}, true},
      {"secret requests beyond the lines", {.counters = counters({{kSecret, 4}})}, true},
      {"sensitive requests beyond the lines", {.counters = counters({{kSensitive, 4}})}, true},
      {"admin requests beyond the lines", {.counters = counters({{kAdmin, 4}})}, true},
      {"sensitive requests served beyond those asked",
       {.counters = counters({{kSensitive, 2}, {kServed, 3}})}, true},
      {"an attack category beyond the attack requests", {.counters = counters({{kAttack, 1}}), .attacks = {0, 2, 0, 0}},
       true},
      {"a time-taken sum of 2^64 - 1 over one count", {.counters = counters({{kTimeSum, kMax}, {kTimeCount, 1}})},
       true},
      {"a time-taken sum of 2^64 - 1 over two counts", {.counters = counters({{kTimeSum, kMax}, {kTimeCount, 2}})},
       false},
      {"a bytes-out sum without a count", {.counters = counters({{kOutSum, 1}})}, true},
      {"a bytes-in sum of 2^64 - 1 over one count", {.counters = counters({{kInSum, kMax}, {kInCount, 1}})}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Analysis a;
    ReadResult r = Read(test::PackedSummary(c.parts), a);
    EXPECT_EQ(r.ok, !c.refused) << r.error << " " << r.detail;
    if (c.refused) {
      EXPECT_EQ(r.error, "summaryInvalid");
    }
  }
}

// A row counts lines of its file: one above them is refused (a client row of
// 2^64 - 1 would otherwise be a share of the requests far above one), a
// query parameter may come more than once a line but not beyond the bytes.
TEST(SummaryFile, RowsAboveTheirLinesAreRefused) {
  struct Case {
    const char* name;
    uint64_t lines;
    uint64_t client, userAgent, endpoint, parameter;
    bool refused;
  } cases[] = {
      {"rows within the lines", 3, 3, 3, 3, 9, false},
      {"a client of 2^64 - 1", 3, ~uint64_t{0}, 0, 0, 0, true},
      {"a user agent above the lines", 3, 0, 4, 0, 0, true},
      {"an endpoint above the lines", 3, 0, 0, 4, 0, true},
      {"a query parameter beyond the bytes", 3, 0, 0, 0, test::kFixtureLogBytes + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Analysis written;
    written.lines = c.lines;
    if (c.client != 0) written.clients.FindOrAdd(HashBytes("10.0.0.1"), "10.0.0.1").requests = c.client;
    if (c.userAgent != 0) written.userAgents.FindOrAdd(HashBytes("curl"), "curl").requests = c.userAgent;
    if (c.endpoint != 0) written.endpoints.FindOrAdd(HashBytes("/a"), "/a").requests = c.endpoint;
    if (c.parameter != 0) written.queryParameters.FindOrAdd(HashBytes("id"), "id") = c.parameter;
    Analysis a;
    ReadResult r = Read(Write(written), a);
    EXPECT_EQ(r.ok, !c.refused) << r.error << " " << r.detail;
  }
}

// Counts merged from summaries stop at their largest value: a merged total
// or row never reads below one of its parts.
TEST(SummaryFile, MergedCountsNeverReadBelowAPart) {
  constexpr uint64_t kHalf = (uint64_t{1} << 63) + 1;
  Analysis written;
  written.lines = kHalf;
  written.attackRequests = kHalf;
  written.timeTakenCount = kHalf;
  written.timeTakenSum = ~uint64_t{0};
  written.clients.FindOrAdd(HashBytes("10.0.0.1"), "10.0.0.1").requests = kHalf;
  written.referrerLinks.FindOrAdd(7, "h/a\x1f/x") = kHalf;
  ScanStats scan;
  scan.bytes = scan.unpackedBytes = ~uint64_t{0};
  const std::string bytes = Write(written, scan);
  Analysis both;
  ASSERT_TRUE(Read(bytes, both).ok);
  ASSERT_TRUE(Read(bytes, both).ok);
  EXPECT_EQ(both.lines, ~uint64_t{0});
  EXPECT_EQ(both.attackRequests, ~uint64_t{0});
  EXPECT_EQ(both.timeTakenSum, ~uint64_t{0});
  EXPECT_EQ(both.clients.Find(HashBytes("10.0.0.1"), "10.0.0.1")->requests, ~uint64_t{0});
  EXPECT_EQ(*both.referrerLinks.Find(7, "h/a\x1f/x"), ~uint64_t{0});
  // And merged as analyses.
  Analysis one, two;
  ASSERT_TRUE(Read(bytes, one).ok);
  ASSERT_TRUE(Read(bytes, two).ok);
  MergeAnalysis(one, two);
  EXPECT_EQ(one.lines, ~uint64_t{0});
  EXPECT_EQ(one.clients.Find(HashBytes("10.0.0.1"), "10.0.0.1")->requests, ~uint64_t{0});
}

// A summary without requests its agent left out of everything ends before
// them, as those of earlier builds do, and reads with the requests cut from
// its series; one with them begins alike, and one that ends inside them does
// not read.
TEST(SummaryFile, SummaryOfAnEarlierBuildEndsBeforeItsFarDays) {
  Analysis written = ThreeDayAnalysis();
  written.cutRequests[2] = 300;
  const std::string earlier = Write(written);
  Analysis read;
  ReadResult r = Read(earlier, read);
  ASSERT_TRUE(r.ok) << r.error << " " << r.detail;
  EXPECT_EQ(read.cutRequests[2], 300u);
  EXPECT_EQ(read.farDayRequests[2], 0u);

  written.farDayRequests[2] = 300;
  const std::string far = Write(written);
  ASSERT_GT(far.size(), earlier.size());
  EXPECT_EQ(far.substr(0, earlier.size()), earlier);
  Analysis cut;
  EXPECT_FALSE(Read(far.substr(0, far.size() - 1), cut).ok);

  // The error log's lines a window cut and those left out follow, the far
  // days' requests written before them even where there are none.
  written.farDayRequests[2] = 0;
  written.httpErr.farDayLines = 5;
  const std::string errors = Write(written);
  ASSERT_GT(errors.size(), earlier.size());
  EXPECT_EQ(errors.substr(0, earlier.size()), earlier);
  Analysis withErrors;
  ASSERT_TRUE(Read(errors, withErrors).ok);
  EXPECT_EQ(withErrors.httpErr.farDayLines, 5u);
  EXPECT_EQ(withErrors.farDayRequests[2], 0u);
  Analysis cutShort;
  EXPECT_FALSE(Read(errors.substr(0, errors.size() - 1), cutShort).ok);
}

// Requests left out of a file's series are taken out of its totals: more of
// them than the file's lines would wrap the totals, so such a file is refused;
// so is one that left out more requests than any log holds.
TEST(SummaryFile, CutRequestsBeyondTheLinesAreRefused) {
  struct Case {
    const char* name;
    uint64_t first, second, far;
    bool refused;
    int64_t errorCut = 0;  // error-log lines cut beyond a window's cut; -1: every line of the log
    uint64_t errorFar = 0;
  } cases[] = {
      {"as many as the lines", 0, 0, 0, false},
      {"one more than the lines", 1, 0, 0, true},
      {"2^64 - 1", ~uint64_t{0}, 0, 0, true},
      {"two classes that wrap together", uint64_t{1} << 63, uint64_t{1} << 63, 0, true},
      {"far days of the largest log", 0, 0, uint64_t{1} << 40, false},
      {"far days beyond any log", 0, 0, (uint64_t{1} << 40) + 1, true},
      {"error-log lines a window cut", 0, 0, 0, false, 0},
      {"one error-log line cut more", 0, 0, 0, true, 1},
      {"every error-log line cut beside its days", 0, 0, 0, true, -1},
      {"error-log lines left out of the largest log", 0, 0, 0, false, 0, uint64_t{1} << 40},
      {"error-log lines left out beyond any log", 0, 0, 0, true, 0, (uint64_t{1} << 40) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Analysis written = test::MixedFileAnalysis(5, 300, 2, "WEB01", true, 40);
    written.cutRequests[0] = c.first != 0 ? c.first : written.lines;
    written.cutRequests[1] = c.first == 1 ? written.lines : c.second;
    written.farDayRequests[3] = c.far / 2;
    written.farDayRequests[4] = c.far - c.far / 2;
    // A window's cut of the error log: its first day leaves the days for the
    // counts of lines cut.
    HttpErrStats& errors = written.httpErr;
    ASSERT_EQ(errors.days.size(), 2u);
    const HttpErrDay first = errors.days.front();
    errors.days.erase(errors.days.begin());
    errors.dayPositions = DateIndex();
    for (size_t i = 0; i < first.counts.size(); ++i) errors.cutByCategory[i % kHttpErrCategoryCount] += first.counts[i];
    if (c.errorCut < 0) errors.cutByCategory[kHttpErrTimeout] = errors.lines;
    if (c.errorCut > 0) errors.cutByCategory[kHttpErrTimeout] += static_cast<uint64_t>(c.errorCut);
    errors.farDayLines = c.errorFar;
    Analysis a;
    ReadResult r = Read(Write(written), a);
    EXPECT_EQ(r.ok, !c.refused) << r.error << " " << r.detail;
  }
}

// A row's days read back with it and merge by day; days that count more than
// their row or lie past the last date refuse the file.
TEST(SummaryFile, RowDaysReadBackAndCountsNoLogCouldHoldAreRefused) {
  const auto firstClient = [](Analysis& a) { return (*a.clients.begin()).hash; };
  struct Case {
    const char* name;
    void (*change)(Analysis&);
    bool refused;
  } cases[] = {
      {"as written", [](Analysis&) {}, false},
      {"a day more than the row",
       [](Analysis& a) {
         const uint64_t row = (*a.clients.begin()).hash;
         a.clientDays.Add(row, DayCount{RowDayLists(a.clients, a.clientDays).Of(row).back().day, 1});
       },
       true},
      {"past 9999-12-31",
       [](Analysis& a) {
         auto row = *a.statusCombos.begin();
         a.statusComboDays.Add(row.hash, DayCount{kLastCountedDay + 1, 1});
         ++row.payload.requests;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Analysis written = test::MixedFileAnalysis(5, 3000, 4, "WEB01", true, 0);
    ASSERT_GT(RowDayLists(written.clients, written.clientDays).Of(firstClient(written)).size(), 0u);
    c.change(written);
    Analysis a;
    ReadResult r = Read(Write(written), a);
    EXPECT_EQ(r.ok, !c.refused) << r.error << " " << r.detail;
    if (c.refused) continue;
    test::ExpectSameAnalysis(written, a);
    ReadResult again = Read(Write(written), a);
    ASSERT_TRUE(again.ok);
    const RowDayLists days(a.clients, a.clientDays);
    for (const auto& entry : a.clients) {
      uint64_t requests = 0;
      for (const RowDay& day : days.Of(entry.hash)) requests += day.requests;
      EXPECT_EQ(requests, entry.payload.requests) << "twice read, days merge by day";
    }
  }
}

// A row's stored days out of order, of no request or of more errors than
// requests fail the reader.
TEST(SummaryFile, RowDaysNoLogCouldHoldFailTheReader) {
  const struct {
    const char* name;
    std::vector<RowDay> days;
    bool refused;
  } cases[] = {
      {"as written", {{0, 20000, 3, 1, 1}, {0, 20002, 1, 0, 0}}, false},
      {"out of order", {{0, 20002, 1, 0, 0}, {0, 20000, 3, 1, 1}}, true},
      {"twice the same day", {{0, 20000, 1, 0, 0}, {0, 20000, 1, 0, 0}}, true},
      {"a day of no request", {{0, 20000, 0, 0, 0}}, true},
      {"more errors than requests", {{0, 20000, 2, 1, 2}}, true},
      {"past 9999-12-31", {{0, kLastCountedDay + 1, 1, 0, 0}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    AppendDayCounts(bytes, c.days, 19990);
    ByteReader in(bytes);
    std::vector<DayCount> read;
    ReadDayCounts(in, read, 19990);
    EXPECT_EQ(in.failed(), c.refused);
    if (c.refused) continue;
    ASSERT_EQ(read.size(), c.days.size());
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].day, c.days[i].day);
      EXPECT_EQ(read[i].requests, c.days[i].requests);
      EXPECT_EQ(read[i].clientErrors, c.days[i].clientErrors);
      EXPECT_EQ(read[i].serverErrors, c.days[i].serverErrors);
    }
  }
}

// Referrer and broken links match on their key: a key of another text under a
// known hash is an entry of its own, and the same key adds to its entry.
TEST(SummaryFile, LinksMergeOnTheirKey) {
  Analysis first;
  first.lines = 10;
  first.referrerLinks.FindOrAdd(77, "h/a\x1f/x") = 2;
  first.brokenLinks.FindOrAdd(77, "h/a\x1f/x") = 1;
  Analysis second;
  second.lines = 10;
  second.referrerLinks.FindOrAdd(77, "h/bb\x1f/x") = 3;
  second.referrerLinks.FindOrAdd(77, "h/a\x1f/x") = 4;
  second.brokenLinks.FindOrAdd(77, "h/bb\x1f/x") = 1;
  Analysis both;
  ASSERT_TRUE(Read(Write(first), both).ok);
  ASSERT_TRUE(Read(Write(second), both).ok);
  ASSERT_EQ(both.referrerLinks.count(), 2u);
  EXPECT_EQ(*both.referrerLinks.Find(77, "h/a\x1f/x"), 6u);
  EXPECT_EQ(*both.referrerLinks.Find(77, "h/bb\x1f/x"), 3u);
  EXPECT_EQ(both.brokenLinks.count(), 2u);
}

std::string ReaderScript() { return test::TestData("../analysis/summary_reader.py"); }

// A reader written apart from the program's, from the format's description,
// walks the file item by item.
TEST(SummaryFile, IndependentReaderAgrees) {
  Analysis original = ThreeDayAnalysis();
  original.farDayRequests[5] = 10;
  CutErrorLines(original.httpErr, kHttpErrParse, 4);
  original.httpErr.farDayLines = 6;
  ScanStats scan;
  scan.bytes = 123;
  scan.sections = {Section("own.log", 0), Section("", 0)};
  test::TempDir dir;
  std::string path = dir.File("three-days.tarvsum");
  std::string bytes = Write(original, scan);
  test::WriteFile(path, bytes);

  std::string expect;
  auto add = [&expect](const std::string& name, uint64_t value) {
    expect += " --expect " + name + "=" + std::to_string(value);
  };
  add("lines", original.lines);
  add("badLines", original.badLines);
  add("linesRead", original.linesRead);
  add("scan.bytes", 123);
  add("sections", 2);
  add("madeAt", kMadeAt);
  add("days", original.days.size());
  add("table.endpoints", original.endpoints.count());
  add("table.clients", original.clients.count());
  add("table.nodes", original.nodes.count());
  add("table.statusCombos", original.statusCombos.count());
  add("table.ports", original.ports.count());
  add("table.referrerLinks", original.referrerLinks.count());
  add("httpErr.lines", original.httpErr.lines);
  add("httpErr.days", original.httpErr.days.size());
  add("httpErr.table.reasons", original.httpErr.reasons.count());
  add("fileNodes", original.fileNodes.size());
  add("farDayRequests", 10);
  add("httpErr.cutLines", 4);
  add("httpErr.farDayLines", 6);
  add("size", bytes.size());
  EXPECT_EQ(test::RunCommand("python3 '" + ReaderScript() + "' " + path + expect), 0);

  // A summary without far days' requests ends before them, as those of
  // earlier builds do.
  original.farDayRequests[5] = 0;
  original.httpErr = ThreeDayAnalysis().httpErr;
  test::WriteFile(path, Write(original, scan));
  EXPECT_EQ(test::RunCommand("python3 '" + ReaderScript() + "' " + path +
                             " --expect farDayRequests=0 --expect httpErr.farDayLines=0"),
            0);

  // The walk is not vacuous: a file cut short or with a key's length one
  // longer fails it.
  test::WriteFile(path, bytes.substr(0, bytes.size() - 1));
  EXPECT_NE(test::RunCommand("python3 '" + ReaderScript() + "' " + path + " 2>/dev/null"), 0);
  std::string changed = bytes;
  size_t key = changed.find("/css/site.css");
  ASSERT_NE(key, std::string::npos);
  ASSERT_EQ(changed[key - 1], 13 << 1);
  changed[key - 1] = 14 << 1;
  test::WriteFile(path, changed);
  EXPECT_NE(test::RunCommand("python3 '" + ReaderScript() + "' " + path + " 2>/dev/null"), 0);
}

}  // namespace
}  // namespace tarv
