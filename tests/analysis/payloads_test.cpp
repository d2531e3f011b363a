#include "analysis/payloads.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/summary_images.h"
#include "core/flat_table.h"
#include "core/hash.h"

namespace tarv {
namespace {

template <typename Payload>
size_t StoredSize(const Payload& p) {
  std::string out;
  WritePayload(out, p);
  return out.size();
}

TEST(Payloads, StoredSizes) {
  EXPECT_EQ(StoredSize(EndpointStats{}), 520u);
  EXPECT_EQ(StoredSize(EndpointDayStats{}), 32u);
  EXPECT_EQ(StoredSize(ClientStats{}), 48u);
  EXPECT_EQ(StoredSize(ClientRisk{}), 40u);
  EXPECT_EQ(StoredSize(UserAgentStats{}), 40u);
  EXPECT_EQ(StoredSize(ReferrerStats{}), 16u);
  EXPECT_EQ(StoredSize(uint64_t{}), 8u);
  EXPECT_EQ(StoredSize(AttackStats{}), 16u);
  EXPECT_EQ(StoredSize(UserStats{}), 16u);
  EXPECT_EQ(StoredSize(FileTypeStats{}), 32u);
  EXPECT_EQ(StoredSize(StatusComboStats{}), 24u);
  EXPECT_EQ(StoredSize(GroupStats{}), 336u);
  // A node series is written as packed runs of its counts: the 0 of an
  // empty series; one run of one count in the second hour, its two-byte head
  // and the count.
  EXPECT_EQ(StoredSize(NodeSeries{}), 1u);
  NodeSeries series;
  series.counts[60 * kStatusClasses + 3] = 7;
  EXPECT_EQ(StoredSize(series), 2u + 1u);
}

template <typename Payload>
size_t PackedSize(const Payload& p) {
  std::string out;
  std::string scratch;
  summary_images::AppendPackedPayload(out, p, scratch);
  return out.size();
}

// What a summary stores of an entry follows its data, not its image: an
// empty entry is the 0 of an empty series, each stretch of non-zero words a
// head and a varint a word.
TEST(Payloads, PackedSizesFollowTheData) {
  EXPECT_EQ(PackedSize(EndpointDayStats{}), 1u);
  EXPECT_EQ(PackedSize(EndpointDayStats{1, 0, 0, 0}), 2u);
  EXPECT_EQ(PackedSize(EndpointDayStats{1, 1, 300, 1}), 2u + 2u + 3u + 2u);
  EndpointStats endpoint;
  endpoint.firstMinute = endpoint.lastMinute = kNoMinute;
  const size_t unseen = PackedSize(endpoint);
  endpoint.requests = 1;
  endpoint.latency[10] = 1;
  EXPECT_LE(PackedSize(endpoint), unseen + 2u + 3u);
  EXPECT_LT(PackedSize(endpoint), 40u);
}

TEST(Payloads, NewEntriesStartWithNoMinute) {
  EXPECT_EQ(EndpointStats{}.firstMinute, 0xFFFFFFFFu);
  EXPECT_EQ(ClientStats{}.firstMinute, 0xFFFFFFFFu);
  EXPECT_EQ(ClientStats{}.currentMinute, 0xFFFFFFFFu);
  EXPECT_EQ(ClientRisk{}.window, 0xFFFFFFFFu);
  EXPECT_EQ(NodeSeries{}.counts.HeapBytes(), 0u);
}

// Field order of the layouts: each field gets a distinct value and the bytes
// are checked at the places the summary layout gives them.
uint64_t U64At(const std::string& bytes, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return v;
}
uint32_t U32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return v;
}

TEST(Payloads, EndpointLayout) {
  EndpointStats e;
  e.requests = 1;
  e.classes[5] = 2;
  e.count401 = 3;
  e.code5xx[11] = 4;
  e.methods[7] = 5;
  e.abortedSlow = 6;
  e.maxTimeTaken = 7;
  e.pathClass = 8;
  e.firstMinute = 9;
  e.lastMinute = 10;
  e.latency[63] = 11;
  std::string out;
  WritePayload(out, e);
  EXPECT_EQ(U64At(out, 0), 1u);
  EXPECT_EQ(U64At(out, 8 + 5 * 8), 2u);
  EXPECT_EQ(U64At(out, 56 + 24), 3u);
  EXPECT_EQ(U32At(out, 88 + 44), 4u);
  EXPECT_EQ(U64At(out, 136 + 56), 5u);
  EXPECT_EQ(U64At(out, 200 + 40), 6u);
  EXPECT_EQ(U32At(out, 248), 7u);
  EXPECT_EQ(U32At(out, 252), 8u);
  EXPECT_EQ(U32At(out, 256), 9u);
  EXPECT_EQ(U32At(out, 260), 10u);
  EXPECT_EQ(U32At(out, 264 + 63 * 4), 11u);

  EndpointStats back;
  ByteReader in(out);
  ReadPayload(in, back);
  EXPECT_FALSE(in.failed());
  EXPECT_EQ(in.Remaining(), 0u);
  std::string again;
  WritePayload(again, back);
  EXPECT_EQ(again, out);
}

TEST(Payloads, ClientAndAttackPadding) {
  ClientStats c;
  c.currentMinuteRequests = 0xABCDEF01;
  std::string out;
  WritePayload(out, c);
  EXPECT_EQ(U32At(out, 40), 0xABCDEF01u);
  EXPECT_EQ(U32At(out, 44), 0u);
  AttackStats a;
  a.requests = 3;
  a.categories = 9;
  out.clear();
  WritePayload(out, a);
  EXPECT_EQ(out, std::string("\3\0\0\0\0\0\0\0\x09\0\0\0\0\0\0\0", 16));
}

// Every table payload written and read back through a table gives the same
// bytes, and reading it into a table that holds the key merges by the rule.
template <typename Payload>
void RoundTrip(const Payload& p) {
  FlatTable<Payload> table;
  table.FindOrAdd(HashBytes("k"), "k") = p;
  std::string out;
  WriteTable(out, table);
  FlatTable<Payload> back;
  ByteReader in(out);
  ReadTableInto(in, back);
  ASSERT_FALSE(in.failed());
  std::string again;
  WriteTable(again, back);
  EXPECT_EQ(again, out);
}

TEST(Payloads, RoundTripThroughTables) {
  GroupStats g;
  g.requests = 4;
  g.classes[2] = 3;
  g.latency[10] = 2;
  g.bytesOut = 9;
  RoundTrip(g);
  ClientRisk r;
  r.notFound = 1, r.loginFailures = 40, r.window = 11, r.windowFailures = 3;
  r.peakFailures = 20, r.peakSuccesses = 1;
  RoundTrip(r);
  UserAgentStats u{1, 2, 3, 4, 5};
  RoundTrip(u);
  RoundTrip(ReferrerStats{6, 7});
  RoundTrip(UserStats{8, 9});
  RoundTrip(FileTypeStats{1, 2, 3, 4});
  RoundTrip(StatusComboStats{5, 6, 7});
  RoundTrip(EndpointDayStats{1, 2, 3, 4});
  NodeSeries n;
  n.counts[8639] = 5;
  RoundTrip(n);
}

TEST(Payloads, MergeRules) {
  ClientStats t, p;
  t.requests = 1, t.firstMinute = 10, t.lastMinute = 20, t.peakPerMinute = 3, t.currentMinute = 20;
  t.currentMinuteRequests = 1;
  p.requests = 2, p.firstMinute = 5, p.lastMinute = 15, p.peakPerMinute = 4, p.currentMinute = 15;
  p.currentMinuteRequests = 4, p.clientErrors = 1;
  MergePayload(t, p);
  EXPECT_EQ(t.requests, 3u);
  EXPECT_EQ(t.clientErrors, 1u);
  EXPECT_EQ(t.firstMinute, 5u);
  EXPECT_EQ(t.lastMinute, 20u);
  EXPECT_EQ(t.peakPerMinute, 4u);
  EXPECT_EQ(t.currentMinute, 20u);
  EXPECT_EQ(t.currentMinuteRequests, 1u);

  EndpointStats e, f;
  e.maxTimeTaken = 5, e.pathClass = 1, e.code5xx[3] = 1;
  f.maxTimeTaken = 9, f.pathClass = 2, f.code5xx[3] = 2, f.firstMinute = 100, f.lastMinute = 200;
  f.latency[1] = 3;
  MergeEndpointStats(e, f);
  EXPECT_EQ(e.maxTimeTaken, 9u);
  EXPECT_EQ(e.pathClass, 3u);
  EXPECT_EQ(e.code5xx[3], 3u);
  EXPECT_EQ(e.firstMinute, 100u);
  EXPECT_EQ(e.lastMinute, 200u);
  EXPECT_EQ(e.latency[1], 3u);

  AttackStats a{1, 1}, b{2, 4};
  MergePayload(a, b);
  EXPECT_EQ(a.requests, 3u);
  EXPECT_EQ(a.categories, 5u);
}

// Varints as the packed form writes them.
std::string V(std::initializer_list<uint64_t> values) {
  std::string out;
  for (uint64_t v : values) summary_runs::AppendVarint(out, v);
  return out;
}

// A node series as one packed run of count values from minute 0 on (none
// for 0): its head (gap 0, the last run, the length apart), the length and
// the values.
std::string SeriesBytes(uint32_t count, uint32_t firstValue) {
  if (count == 0) return V({0});
  std::string out = V({(4 | 0) + 1, count});
  for (uint32_t i = 0; i < count; ++i) out += V({i == 0 ? firstValue : 1});
  return out;
}

TEST(Payloads, NodeSeriesOfOtherLengths) {
  // A shorter run: only its counts are added.
  NodeSeries target;
  std::string few = SeriesBytes(3, 7);
  ByteReader in(few);
  NodeSeries read;
  ReadPayload(in, read);
  EXPECT_EQ(in.Remaining(), 0u);
  MergePayload(target, read);
  ASSERT_EQ(target.counts.size(), 8640u);
  EXPECT_EQ(target.counts[0], 7u);
  EXPECT_EQ(target.counts[2], 1u);
  EXPECT_EQ(target.counts[3], 0u);

  // A run beyond the series: the surplus is skipped and what follows is
  // still read.
  std::string more = SeriesBytes(8642, 2);
  AppendU32(more, 0xFEEDu);  // what follows the series
  ByteReader in2(more);
  NodeSeries read2;
  ReadPayload(in2, read2);
  EXPECT_EQ(read2.counts.size(), 8640u);
  EXPECT_EQ(in2.U32(), 0xFEEDu);
  EXPECT_FALSE(in2.failed());

  // A run longer than the bytes fails without taking memory for it.
  std::string lying = V({(4 | 0) + 1, uint64_t{1} << 40, 1});
  ByteReader in3(lying);
  NodeSeries read3;
  ReadPayload(in3, read3);
  EXPECT_TRUE(in3.failed());
  EXPECT_EQ(read3.counts.HeapBytes(), 0u);

  // No counts: the series stays unallocated.
  std::string none = SeriesBytes(0, 0);
  ByteReader in4(none);
  NodeSeries read4;
  ReadPayload(in4, read4);
  NodeSeries target4;
  MergePayload(target4, read4);
  EXPECT_EQ(target4.counts.HeapBytes(), 0u);
}

}  // namespace
}  // namespace tarv
