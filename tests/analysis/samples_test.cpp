/*
 * Tests the sample lines an analysis keeps for a kind and sub-key hashed into one key: the first
 * three, a ring of the latest three and a count. Lines go in through AddLineSample and entries are
 * read back by key, so a test can check the entries, their index and their byte count together.
 * Line texts sit in a shared list that stored lines point into. Later tests spread keys over
 * several analyses, merge them and compare the result with a single pass or with worked line
 * numbers. Search hits use the same stored lines but have their own limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "analysis/analysis.h"
#include "tests/analysis/record_builder.h"

namespace tarv {
namespace {

using test::RecordFields;
using test::RecordStore;

// Reads just the filled slots, in slot order. For a ring that has wrapped this is not the order of
// reading, so expected values must be written by slot.
std::vector<uint64_t> LineNumbers(const StoredLine* lines, int count) {
  std::vector<uint64_t> numbers;
  for (int i = 0; i < count; ++i) numbers.push_back(lines[i].lineNumber);
  return numbers;
}

// GoogleTest builds a new fixture for each test, so entries, budgets and the store's line
// numbering start afresh.
class Samples : public ::testing::Test {
 protected:
  // Records made without a line number are numbered from 1 in the order they are made; the ring
  // test counts on that.
  void Sample(SampleKind kind, uint64_t subKey, RecordFields wanted = {}) {
    AddLineSample(*a, kind, subKey, store.Make(std::move(wanted)));
  }

  std::unique_ptr<Analysis> a = std::make_unique<Analysis>();
  RecordStore store;
};

TEST_F(Samples, FirstThreeThenARingOfThree) {
  for (int i = 1; i <= 8; ++i) Sample(kSampleEndpoint5xx, 42);
  // With false the call looks the key up without adding it, and gives null if it is absent.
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
  // The stem alone has 3001 characters, so this is the cap on a stored line's length and not the
  // length of the line.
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
  // Lines /p0 to /p2 fill the first slots and /p3 to /p5 the ring; /p6 then replaces /p3 in ring
  // slot 0 and takes over its text.
  for (int i = 0; i < 7; ++i) Sample(kSampleClientError, 5, {.stem = "/p" + std::to_string(i)});
  const LineSamples& e = *FindOrAddSamples(*a, SampleKey(kSampleClientError, 5), false);
  // Six slots, six texts; the ring reuses the text of the slot it overwrites.
  EXPECT_EQ(a->lineTexts.size(), 6u);
  // Text numbers start at 1, as 0 means no text, so one is taken off to index the list.
  EXPECT_NE(a->lineTexts[e.last[0].textIndex - 1].find("/p6"), std::string::npos);
  EXPECT_NE(a->lineTexts[e.first[0].textIndex - 1].find("/p0"), std::string::npos);
  uint64_t textBytes = 0;
  for (int i = 0; i < 6; ++i) textBytes += a->lineTexts[i].size();
  // Texts are charged on top of the 296 bytes of the entry. The test sets bounds for the sum and
  // not an exact figure.
  EXPECT_LE(a->sampleBytes, 296 + textBytes + 10);
  EXPECT_GT(a->sampleBytes, 296u);
}

TEST_F(Samples, NothingForAnEmptyLineOrWhenSkipped) {
  Sample(kSampleCard, 1, {.noLine = true});
  a->skip = kSkipSamples;
  Sample(kSampleCard, 2);
  EXPECT_TRUE(a->samples.empty());
  // The index gets its slots with the first entry, so an analysis without samples has none.
  EXPECT_TRUE(a->sampleIndex.empty());
}

// Over the budget the entries of the highest keys go, whatever order the
// keys came in, and keys from the lowest one gone on are refused; the ones
// kept count every line of theirs.
TEST_F(Samples, OverTheBudgetTheHighestKeysGo) {
  std::vector<uint64_t> keys;
  // Keys are hashes of the sub-keys, so their order has nothing to do with 1 to 40; the sorted
  // copy tells which ten must stay.
  for (uint64_t subKey = 1; subKey <= 40; ++subKey) keys.push_back(SampleKey(kSampleSensitive, subKey));
  std::vector<uint64_t> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    auto analysis = std::make_unique<Analysis>();
    analysis->sampleBudget = 10 * kSampleEntryBytes;
    // The second round offers all forty keys again. The ten lowest were never pushed out, so they
    // reach a count of 2, while the refused ones must not come back.
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < keys.size(); ++i) {
        const uint64_t subKey = reversed ? keys.size() - i : i + 1;
        AddLineSample(*analysis, kSampleSensitive, subKey, store.Make({.lineNumber = 100 * round + subKey}));
      }
    }
    std::vector<uint64_t> kept = analysis->sampleKeys;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, std::vector<uint64_t>(sorted.begin(), sorted.begin() + 10));
    // The ceiling is the eleventh lowest key, the lowest that was given up. A key equal to it is
    // refused too.
    EXPECT_EQ(analysis->sampleCeiling, sorted[10]);
    EXPECT_EQ(analysis->sampleBytes, 10 * kSampleEntryBytes);
    for (const LineSamples& entry : analysis->samples) EXPECT_EQ(entry.count, 2u);

    // Failed logins keep their own budget.
    AddLineSample(*analysis, kSampleFailedLogin, 9, store.Make({}));
    EXPECT_NE(FindOrAddSamples(*analysis, SampleKey(kSampleFailedLogin, 9), false), nullptr);
    EXPECT_EQ(analysis->loginSampleBytes, kSampleEntryBytes);
    EXPECT_EQ(analysis->sampleBytes, 10 * kSampleEntryBytes);
  }
}

// The texts of a stream count against the budget; those of an entry that
// goes are used again.
TEST_F(Samples, TextsOfEntriesThatGoAreUsedAgain) {
  a->keepLineText = 1;
  // Room for three entries and 200 bytes of text, so both the entries and their texts press on the
  // budget.
  a->sampleBudget = 3 * kSampleEntryBytes + 200;
  for (uint64_t subKey = 1; subKey <= 50; ++subKey) Sample(kSampleAttack, subKey, {.stem = "/a-longer-path"});
  EXPECT_LE(a->sampleBytes, a->sampleBudget);
  // One line per entry means one text per entry, so a text is either in use or on the free list. A
  // larger list would mean that texts of dropped entries were lost.
  EXPECT_LE(a->lineTexts.size(), a->samples.size() + a->freeLineTexts.size());
  EXPECT_LE(a->lineTexts.size(), 4u);
  for (const LineSamples& entry : a->samples) {
    ASSERT_NE(entry.first[0].textIndex, 0u);
    EXPECT_NE(a->lineTexts[entry.first[0].textIndex - 1].find("/a-longer-path"), std::string::npos);
  }
}

// Owners that each hold a share of the keys, trimmed and merged, keep the
// keys, counts and lines one analysis under the whole budget keeps: few
// owners or many, each with room for its part of them beyond its share, each
// holding only its part once trimmed, trimmed on one thread or several.
TEST_F(Samples, OwnersOfSharesKeepWhatOnePassKeeps) {
  const auto subKeyOf = [](uint64_t line) { return line * 7919 % 40000; };
  constexpr uint64_t kLines = 200000;
  auto one = std::make_unique<Analysis>();
  for (uint64_t line = 1; line <= kLines; ++line) {
    AddLineSample(*one, kSampleEndpoint5xx, subKeyOf(line), store.Make({.lineNumber = line}));
  }
  // The ceiling starts at the largest value and drops when a key is given up. Without that drop,
  // the comparison below would not exercise trimming.
  ASSERT_LT(one->sampleCeiling, std::numeric_limits<uint64_t>::max()) << "the budget was never passed";
  const struct {
    size_t partitions;
    size_t helpers;
  } cases[] = {{3, 0}, {64, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.partitions << " owners, " << c.helpers << " helpers");
    std::vector<std::unique_ptr<Analysis>> owners;
    std::vector<Analysis*> parts;
    for (size_t p = 0; p < c.partitions; ++p) {
      owners.push_back(std::make_unique<Analysis>());
      // The split sets the owner's budgets and index size, so it comes before the first line is
      // added.
      SplitOwner(*owners.back(), c.partitions);
      parts.push_back(owners.back().get());
    }
    for (uint64_t line = 1; line <= kLines; ++line) {
      const uint64_t subKey = subKeyOf(line);
      // The owner is chosen by key, so all lines of a key meet in one analysis, in order, and no
      // entry has to be joined from two owners.
      Analysis& owner = *owners[KeyPartition(SampleKey(kSampleEndpoint5xx, subKey), c.partitions)];
      AddLineSample(owner, kSampleEndpoint5xx, subKey, store.Make({.lineNumber = line}));
    }
    // Trimming looks at all owners together and must come before the merge, which does not hold
    // itself to the budgets. Its result is kept for the settling step after the merge.
    const TrimmedOwners trimmed = TrimOwnersToBudgets(parts, c.helpers);
    size_t entries = 0;
    for (const Analysis* owner : parts) {
      entries += owner->samples.size();
      EXPECT_LE(owner->samples.capacity(), (owner->sampleBudget + owner->loginSampleBudget) / kSampleEntryBytes + 2)
          << "an owner's list grew past the entries its budgets hold";
    }
    EXPECT_EQ(entries, one->samples.size());
    auto merged = std::make_unique<Analysis>();
    for (auto& owner : owners) MergeAnalysis(*merged, *owner);
    SettleTrimmedOwners(*merged, trimmed);
    ASSERT_EQ(merged->samples.size(), one->samples.size());
    for (size_t i = 0; i < one->samples.size(); ++i) {
      // Looked up by key, since merged entries may stand in another order than those of the single
      // pass.
      const LineSamples* other = FindSamples(*merged, one->sampleKeys[i]);
      ASSERT_NE(other, nullptr);
      EXPECT_EQ(other->count, one->samples[i].count);
      EXPECT_EQ(LineNumbers(other->first, other->firstCount),
                LineNumbers(one->samples[i].first, one->samples[i].firstCount));
    }
    // The merge goes on as the one pass would: the same bytes, ceiling and
    // keys to give up first.
    EXPECT_EQ(merged->sampleCeiling, one->sampleCeiling);
    EXPECT_EQ(merged->sampleBudget, one->sampleBudget);
    auto sorted = [](std::vector<uint64_t> keys) {
      std::sort(keys.begin(), keys.end());
      return keys;
    };
    // The same keys can form a heap in more than one layout, so the contents are compared sorted
    // and the heap order is checked apart. The highest key is at the front, the first to go.
    EXPECT_EQ(sorted(merged->sampleHeap), sorted(one->sampleHeap));
    EXPECT_TRUE(std::is_heap(merged->sampleHeap.begin(), merged->sampleHeap.end()));
    EXPECT_EQ(merged->sampleBytes, one->sampleBytes);
  }
}

TEST_F(Samples, KeyZeroIsStoredAsOne) {
  // This sub-key cancels the part the kind adds, so the hash is given 0 and returns 0, which is
  // then stored as 1. Looking up key 0 below must find that same entry.
  uint64_t subKey = kSampleMinute * 0x9e3779b97f4a7c15ULL;  // fmix64 of 0 is 0
  EXPECT_EQ(SampleKey(kSampleMinute, subKey), 1u);
  Sample(kSampleMinute, subKey);
  EXPECT_EQ(a->sampleKeys[0], 1u);
  EXPECT_EQ(FindOrAddSamples(*a, 0, false), &a->samples[0]);
}

TEST_F(Samples, IndexGrowsAtHalfLoad) {
  // Half of 16384 slots is 8192, so 8200 keys force one doubling. Entries stay in the order added,
  // which puts key k at position k - 1.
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
  // The share is rounded down to a power of two with a floor of 64: 16384 / 3 is 5461, which gives
  // 4096, and 16384 / 100000 would give 0.
  for (const Case& c : {Case{1, 16384}, Case{3, 4096}, Case{8, 2048}, Case{100000, 64}}) {
    auto owner = std::make_unique<Analysis>();
    SplitOwner(*owner, c.partitions);
    FindOrAddSamples(*owner, 7, true);
    EXPECT_EQ(owner->sampleIndex.size(), c.slots) << c.partitions;
  }
  // From there it grows at half load as a whole index does, and loses no key.
  auto owner = std::make_unique<Analysis>();
  SplitOwner(*owner, 8);
  // An eighth starts at 2048 slots and is half full at 1024, so 1100 keys double it once, to 4096.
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
  // Matches past the limit are still counted, as is the one without a line, but just the first two
  // hits are stored with their texts.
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
  // A position other than 0 shows that the merge sets it anew: the merged ring is written oldest
  // first, so the next line to overwrite is in slot 0.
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

// A merge is not held to the budgets: two analyses that each filled theirs
// hold more entries together than one may. Past the budgets the list still
// doubles; grown an entry at a time, it was copied whole for every entry.
TEST(SamplesMerge, PastTheBudgetsTheListStillDoubles) {
  RecordStore store;
  std::unique_ptr<Analysis> parts[2] = {std::make_unique<Analysis>(), std::make_unique<Analysis>()};
  for (uint64_t p = 0; p < 2; ++p) {
    for (uint64_t line = 1; line <= 40000; ++line) {
      // The sub-keys run from 1 to 40000 in one part and from 40001 to 80000 in the other, so the
      // parts have no sub-key in common.
      AddLineSample(*parts[p], kSampleEndpoint5xx, p * 40000 + line, store.Make({.lineNumber = line}));
    }
    ASSERT_LT(parts[p]->sampleCeiling, std::numeric_limits<uint64_t>::max()) << "the budget was never passed";
  }
  auto target = std::make_unique<Analysis>();
  target->lineTexts.push_back("x");  // not taken whole: entry by entry
  size_t grown = 0;
  size_t capacity = target->samples.capacity();
  for (uint64_t line = 1; line <= 80000; ++line) {
    for (const auto& part : parts) {
      const uint64_t key = SampleKey(kSampleEndpoint5xx, line);
      const LineSamples* entry = FindSamples(*part, key);
      // Keys the part gave up or was never offered are passed over.
      if (entry == nullptr) continue;
      *FindOrAddSamples(*target, key, true) = *entry;
      if (target->samples.capacity() != capacity) ++grown, capacity = target->samples.capacity();
    }
  }
  const size_t budgetEntries = (kSampleBudget + kLoginSampleBudget) / kSampleEntryBytes;
  // Growth past the budgets is what is tested, so the list must get there. Doubling needs few
  // steps, while growing by single entries would need one for each entry past the budgets.
  ASSERT_GT(target->samples.size(), budgetEntries);
  EXPECT_LT(grown, 16u);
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
  // Text numbers in the part refer to its own list, so the merge has to renumber them for the
  // target; a number carried over as it was could point at another line's text.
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
  // Taking the lists whole charges nothing, unlike the merge entry by entry above.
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
  // The total was given no limit here, so the 10 comes from the files merged into it.
  EXPECT_EQ(total->searchLimit, 10u);
  ASSERT_EQ(total->searchHits.size(), 10u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(total->searchHits[i].sourceIndex, 0u);
  EXPECT_EQ(total->searchHits[8].sourceIndex, 1u);
  EXPECT_EQ(total->searchHits[8].lineNumber, 3u);
  EXPECT_EQ(total->searchHits[9].lineNumber, 6u);
  for (const StoredLine& hit : total->searchHits) {
    // The numbers start at 1, so the size of the list is itself a valid one.
    ASSERT_GT(hit.textIndex, 0u);
    EXPECT_LE(hit.textIndex, total->lineTexts.size());
  }
}

}  // namespace
}  // namespace tarv
