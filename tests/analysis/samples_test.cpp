#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analysis/analysis.h"
#include "tests/analysis/record_builder.h"

namespace tarv {
namespace {

using test::RecordFields;
using test::RecordStore;

std::vector<uint64_t> LineNumbers(const StoredLine* lines, int count) {
  std::vector<uint64_t> numbers;
  for (int i = 0; i < count; ++i) numbers.push_back(lines[i].lineNumber);
  return numbers;
}

class Samples : public ::testing::Test {
 protected:
  void Sample(SampleKind kind, uint64_t subKey, RecordFields wanted = {}) {
    AddLineSample(*a, kind, subKey, store.Make(std::move(wanted)));
  }

  std::unique_ptr<Analysis> a = std::make_unique<Analysis>();
  RecordStore store;
};

TEST_F(Samples, FirstThreeThenARingOfThree) {
  for (int i = 1; i <= 8; ++i) Sample(kSampleEndpoint5xx, 42);
  LineSamples* e = FindOrAddSamples(*a, SampleKey(kSampleEndpoint5xx, 42), false);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 8u);
  EXPECT_EQ(LineNumbers(e->first, e->firstCount), (std::vector<uint64_t>{1, 2, 3}));
  // The seventh line overwrote the fourth, the eighth the fifth.
  EXPECT_EQ(LineNumbers(e->last, e->lastCount), (std::vector<uint64_t>{7, 8, 6}));
  EXPECT_EQ(e->ringPos, 2);
  EXPECT_EQ(a->samples.size(), 1u);
  EXPECT_EQ(a->sampleKeys[0], SampleKey(kSampleEndpoint5xx, 42));
  EXPECT_EQ(a->sampleBytes, 296u);
  EXPECT_EQ(a->sampleIndex.size(), 16384u);
}

TEST_F(Samples, StoredLineFields) {
  a->sourceIndex = 3;
  std::string longStem(3000, 'x');
  Sample(kSampleAttack, 1, {.stem = "/" + longStem, .lineNumber = 77, .schemaId = 99});
  const LineSamples& e = *FindOrAddSamples(*a, SampleKey(kSampleAttack, 1), false);
  const StoredLine& line = e.first[0];
  EXPECT_EQ(line.lineNumber, 77u);
  EXPECT_EQ(line.offset, 77u * 200);
  EXPECT_EQ(line.schemaId, 99u);
  EXPECT_EQ(line.length, 2048u);
  EXPECT_EQ(line.sourceIndex, 3u);
  EXPECT_EQ(line.textIndex, 0u);  // plain files keep no text
  EXPECT_TRUE(a->lineTexts.empty());
  ASSERT_EQ(a->lineSchemas.count(99), 1u);
  EXPECT_EQ(a->lineSchemas[99], test::TestColumns());
  EXPECT_EQ(a->lastSchemaId, 99u);
}

TEST_F(Samples, TextsOfDecompressedStreamsAreCopied) {
  a->keepLineText = 1;
  for (int i = 0; i < 7; ++i) Sample(kSampleClientError, 5, {.stem = "/p" + std::to_string(i)});
  const LineSamples& e = *FindOrAddSamples(*a, SampleKey(kSampleClientError, 5), false);
  // Six slots, six texts; the ring reuses the text of the slot it overwrites.
  EXPECT_EQ(a->lineTexts.size(), 6u);
  EXPECT_NE(a->lineTexts[e.last[0].textIndex - 1].find("/p6"), std::string::npos);
  EXPECT_NE(a->lineTexts[e.first[0].textIndex - 1].find("/p0"), std::string::npos);
  uint64_t textBytes = 0;
  for (int i = 0; i < 6; ++i) textBytes += a->lineTexts[i].size();
  EXPECT_LE(a->sampleBytes, 296 + textBytes + 10);
  EXPECT_GT(a->sampleBytes, 296u);
}

TEST_F(Samples, NothingForAnEmptyLineOrWhenSkipped) {
  Sample(kSampleCard, 1, {.noLine = true});
  a->skip = kSkipSamples;
  Sample(kSampleCard, 2);
  EXPECT_TRUE(a->samples.empty());
  EXPECT_TRUE(a->sampleIndex.empty());
}

TEST_F(Samples, GeneralBudget) {
  Sample(kSampleSensitive, 1);
  for (int i = 0; i < 3; ++i) Sample(kSampleSensitive, 2);  // key 2 has its first lines only
  for (int i = 0; i < 6; ++i) Sample(kSampleSensitive, 3);  // key 3 is full
  a->sampleBytes = kSampleBudget;
  Sample(kSampleSensitive, 4);  // a new key gets no entry
  EXPECT_EQ(FindOrAddSamples(*a, SampleKey(kSampleSensitive, 4), false), nullptr);
  Sample(kSampleSensitive, 2);  // an empty slot is not filled
  const LineSamples& two = *FindOrAddSamples(*a, SampleKey(kSampleSensitive, 2), false);
  EXPECT_EQ(two.count, 4u);
  EXPECT_EQ(two.lastCount, 0);
  Sample(kSampleSensitive, 3, {.lineNumber = 500});  // the ring still turns
  const LineSamples& three = *FindOrAddSamples(*a, SampleKey(kSampleSensitive, 3), false);
  EXPECT_EQ(three.count, 7u);
  EXPECT_EQ(three.last[0].lineNumber, 500u);
  EXPECT_EQ(a->samples.size(), 3u);

  // Failed logins keep their own budget.
  Sample(kSampleFailedLogin, 9);
  EXPECT_NE(FindOrAddSamples(*a, SampleKey(kSampleFailedLogin, 9), false), nullptr);
  EXPECT_EQ(a->loginSampleBytes, 296u);
  EXPECT_EQ(a->sampleBytes, kSampleBudget);
}

TEST_F(Samples, LoginBudget) {
  a->loginSampleBytes = kLoginSampleBudget;
  Sample(kSampleFailedLogin, 1);
  EXPECT_TRUE(a->samples.empty());
  Sample(kSampleEndpoint4xx, 1);
  EXPECT_EQ(a->samples.size(), 1u);
}

TEST_F(Samples, KeyZeroIsStoredAsOne) {
  uint64_t subKey = kSampleMinute * 0x9e3779b97f4a7c15ULL;  // fmix64 of 0 is 0
  EXPECT_EQ(SampleKey(kSampleMinute, subKey), 1u);
  Sample(kSampleMinute, subKey);
  EXPECT_EQ(a->sampleKeys[0], 1u);
  EXPECT_EQ(FindOrAddSamples(*a, 0, false), &a->samples[0]);
}

TEST_F(Samples, IndexGrowsAtHalfLoad) {
  for (uint64_t k = 1; k <= 8200; ++k) FindOrAddSamples(*a, k, true);
  EXPECT_EQ(a->sampleIndex.size(), 32768u);
  EXPECT_EQ(a->samples.size(), 8200u);
  for (uint64_t k = 1; k <= 8200; ++k) {
    ASSERT_EQ(FindOrAddSamples(*a, k, false), &a->samples[k - 1]) << k;
  }
  EXPECT_EQ(FindOrAddSamples(*a, 9000, false), nullptr);
}

TEST_F(Samples, AnOwnerStartsItsIndexAtItsShare) {
  struct Case {
    size_t partitions;
    size_t slots;
  };
  for (const Case& c : {Case{1, 16384}, Case{3, 4096}, Case{8, 2048}, Case{100000, 64}}) {
    auto owner = std::make_unique<Analysis>();
    SplitOwner(*owner, c.partitions);
    FindOrAddSamples(*owner, 7, true);
    EXPECT_EQ(owner->sampleIndex.size(), c.slots) << c.partitions;
  }
  // From there it grows at half load as a whole index does, and loses no key.
  auto owner = std::make_unique<Analysis>();
  SplitOwner(*owner, 8);
  for (uint64_t k = 1; k <= 1100; ++k) FindOrAddSamples(*owner, k, true);
  EXPECT_EQ(owner->sampleIndex.size(), 4096u);
  for (uint64_t k = 1; k <= 1100; ++k) {
    ASSERT_EQ(FindOrAddSamples(*owner, k, false), &owner->samples[k - 1]) << k;
  }
}

TEST_F(Samples, SearchHits) {
  a->searchLimit = 2;
  a->keepLineText = 1;
  RecordStore s;
  for (int i = 0; i < 5; ++i) CollectSearchHit(*a, s.Make({.stem = "/hit" + std::to_string(i)}));
  CollectSearchHit(*a, s.Make({.noLine = true}));
  EXPECT_EQ(a->searchMatches, 6u);
  ASSERT_EQ(a->searchHits.size(), 2u);
  EXPECT_EQ(a->lineTexts.size(), 2u);
  EXPECT_NE(a->lineTexts[a->searchHits[1].textIndex - 1].find("/hit1"), std::string::npos);
  EXPECT_EQ(a->sampleBytes, 0u);  // no budget for hits
}

StoredLine Line(uint32_t source, uint64_t number) {
  StoredLine l;
  l.sourceIndex = source;
  l.lineNumber = number;
  return l;
}

TEST(SamplesMerge, EntriesKeepTheEarliestAndLatestLines) {
  auto target = std::make_unique<Analysis>();
  auto part = std::make_unique<Analysis>();
  uint64_t key = SampleKey(kSampleEndpoint5xx, 1);
  LineSamples& t = *FindOrAddSamples(*target, key, true);
  t.count = 10;
  for (int i = 0; i < 3; ++i) t.first[i] = Line(0, 1 + i), t.last[i] = Line(0, 20 + i);
  t.firstCount = t.lastCount = 3;
  t.ringPos = 1;
  LineSamples& p = *FindOrAddSamples(*part, key, true);
  p.count = 7;
  for (int i = 0; i < 3; ++i) p.first[i] = Line(0, 10 + i), p.last[i] = Line(0, 30 + i);
  p.firstCount = p.lastCount = 3;
  // A key only the part has.
  LineSamples& only = *FindOrAddSamples(*part, SampleKey(kSampleCard, 2), true);
  only.count = 2;
  only.first[0] = Line(1, 5);
  only.first[1] = Line(0, 9);
  only.firstCount = 2;

  MergeAnalysis(*target, *part);
  const LineSamples& e = *FindOrAddSamples(*target, key, false);
  EXPECT_EQ(e.count, 17u);
  EXPECT_EQ(LineNumbers(e.first, e.firstCount), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(LineNumbers(e.last, e.lastCount), (std::vector<uint64_t>{30, 31, 32}));
  EXPECT_EQ(e.ringPos, 0);
  const LineSamples& o = *FindOrAddSamples(*target, SampleKey(kSampleCard, 2), false);
  EXPECT_EQ(o.count, 2u);
  EXPECT_EQ(LineNumbers(o.first, o.firstCount), (std::vector<uint64_t>{9, 5}));  // source 0 first
  EXPECT_EQ(o.lastCount, 0);
}

TEST(SamplesMerge, FewLinesFillFirstThenLast) {
  auto target = std::make_unique<Analysis>();
  auto part = std::make_unique<Analysis>();
  uint64_t key = 77;
  target->lineTexts.push_back("x");  // not the bulk case
  LineSamples& t = *FindOrAddSamples(*target, key, true);
  t.first[0] = Line(0, 4), t.first[1] = Line(0, 8), t.firstCount = 2;
  LineSamples& p = *FindOrAddSamples(*part, key, true);
  p.first[0] = Line(0, 2), p.first[1] = Line(0, 6), p.firstCount = 2;
  MergeAnalysis(*target, *part);
  const LineSamples& e = *FindOrAddSamples(*target, key, false);
  EXPECT_EQ(LineNumbers(e.first, e.firstCount), (std::vector<uint64_t>{2, 4, 6}));
  EXPECT_EQ(LineNumbers(e.last, e.lastCount), (std::vector<uint64_t>{8}));
}

TEST(SamplesMerge, TextsMoveWithTheirLines) {
  auto target = std::make_unique<Analysis>();
  auto part = std::make_unique<Analysis>();
  RecordStore s;
  target->keepLineText = part->keepLineText = 1;
  AddLineSample(*target, kSampleAttack, 1, s.Make({.stem = "/target", .lineNumber = 1}));
  AddLineSample(*part, kSampleAttack, 1, s.Make({.stem = "/part", .lineNumber = 2}));
  AddLineSample(*part, kSampleAttack, 2, s.Make({.stem = "/other", .lineNumber = 3}));
  MergeAnalysis(*target, *part);
  const LineSamples& e = *FindOrAddSamples(*target, SampleKey(kSampleAttack, 1), false);
  ASSERT_EQ(e.firstCount, 2);
  EXPECT_NE(target->lineTexts[e.first[0].textIndex - 1].find("/target"), std::string::npos);
  EXPECT_NE(target->lineTexts[e.first[1].textIndex - 1].find("/part"), std::string::npos);
  const LineSamples& o = *FindOrAddSamples(*target, SampleKey(kSampleAttack, 2), false);
  EXPECT_NE(target->lineTexts[o.first[0].textIndex - 1].find("/other"), std::string::npos);
  // The entry the merge created counts against the target's budget.
  EXPECT_EQ(target->sampleBytes, 2 * 296 + target->lineTexts[0].size());

  // Bulk case: an empty target takes the part's samples and texts as they are.
  auto empty = std::make_unique<Analysis>();
  MergeAnalysis(*empty, *part);
  EXPECT_EQ(empty->lineTexts, part->lineTexts);
  EXPECT_EQ(empty->sampleKeys, part->sampleKeys);
  EXPECT_EQ(empty->sampleBytes, 0u);
  EXPECT_EQ(empty->lineSchemas, part->lineSchemas);
}

TEST(SamplesMerge, SearchKeepsTheFirstHitsInReadingOrder) {
  RecordStore s;
  auto total = std::make_unique<Analysis>();
  std::unique_ptr<Analysis> files[2];
  for (uint32_t f : {1u, 0u}) {  // the second file finishes first
    files[f] = std::make_unique<Analysis>();
    files[f]->sourceIndex = f;
    files[f]->searchLimit = 10;
    files[f]->keepLineText = 1;
    for (uint64_t n = 1; n <= 8; ++n) CollectSearchHit(*files[f], s.Make({.lineNumber = n * 3}));
    MergeAnalysis(*total, *files[f]);
  }
  EXPECT_EQ(total->searchMatches, 16u);
  EXPECT_EQ(total->searchLimit, 10u);
  ASSERT_EQ(total->searchHits.size(), 10u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(total->searchHits[i].sourceIndex, 0u);
  EXPECT_EQ(total->searchHits[8].sourceIndex, 1u);
  EXPECT_EQ(total->searchHits[8].lineNumber, 3u);
  EXPECT_EQ(total->searchHits[9].lineNumber, 6u);
  for (const StoredLine& hit : total->searchHits) {
    ASSERT_GT(hit.textIndex, 0u);
    EXPECT_LE(hit.textIndex, total->lineTexts.size());
  }
}

}  // namespace
}  // namespace tarv
