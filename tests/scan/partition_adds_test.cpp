#include "scan/partition_adds.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

TEST(PartitionAdds, ThreadsTakeTheirOwnPartitionFirstThenTheOneFurthestBehind) {
  // Four partitions, two threads: thread 0 owns 0 and 2, thread 1 owns 1 and 3.
  PartitionAdds adds(4, 2);
  auto upTo = [](uint64_t parsed) { return [parsed](uint64_t block) { return block < parsed; }; };
  EXPECT_EQ(adds.Take(1, upTo(1)), 1u);
  EXPECT_EQ(adds.Take(1, upTo(1)), 3u);
  // Partition 1 is busy, 3 too: thread 1 helps with thread 0's.
  EXPECT_EQ(adds.Take(1, upTo(1)), 0u);
  adds.Done(1);
  adds.Done(3);
  adds.Done(0);
  // 0, 1 and 3 are at block 1, 2 still at block 0: thread 1 takes the one
  // behind before any other once its own have nothing parsed.
  EXPECT_EQ(adds.Take(1, upTo(1)), 2u);
  EXPECT_EQ(adds.Take(0, upTo(1)), PartitionAdds::kNone);  // the parsed block is taken or added
  EXPECT_EQ(adds.Slowest(), 0u);
  adds.Done(2);
  EXPECT_EQ(adds.Slowest(), 1u);
  for (size_t p = 0; p < 4; ++p) EXPECT_EQ(adds.NextBlock(p), 1u);
}

// A thread with other work to do adds only to its own partitions, however far
// behind another's is.
TEST(PartitionAdds, TakeOwnLeavesOtherThreadsPartitions) {
  PartitionAdds adds(4, 2);
  auto upTo = [](uint64_t parsed) { return [parsed](uint64_t block) { return block < parsed; }; };
  EXPECT_EQ(adds.TakeOwn(1, upTo(1)), 1u);
  EXPECT_EQ(adds.TakeOwn(1, upTo(1)), 3u);
  EXPECT_EQ(adds.TakeOwn(1, upTo(1)), PartitionAdds::kNone);  // 0 and 2 are ready, but thread 0's
  adds.Done(1);
  EXPECT_EQ(adds.TakeOwn(1, upTo(1)), PartitionAdds::kNone);  // partition 1's next block is not parsed
  EXPECT_EQ(adds.TakeOwn(1, upTo(2)), 1u);
  EXPECT_EQ(adds.TakeOwn(0, upTo(2)), 0u);
}

// Whether a waiting thread would find a partition to add: not one being
// added, nor one whose next block is not parsed.
TEST(PartitionAdds, AnyReadyCountsOnlyPartitionsFreeToTake) {
  PartitionAdds adds(2, 2);
  auto upTo = [](uint64_t parsed) { return [parsed](uint64_t block) { return block < parsed; }; };
  EXPECT_FALSE(adds.AnyReady(upTo(0)));
  EXPECT_TRUE(adds.AnyReady(upTo(1)));
  EXPECT_EQ(adds.Take(0, upTo(1)), 0u);
  EXPECT_TRUE(adds.AnyReady(upTo(1)));  // partition 1 is still free
  EXPECT_EQ(adds.Take(0, upTo(1)), 1u);
  EXPECT_FALSE(adds.AnyReady(upTo(2)));  // both are being added
  adds.Done(0);
  EXPECT_FALSE(adds.AnyReady(upTo(1)));  // partition 0's next block is not parsed
  EXPECT_TRUE(adds.AnyReady(upTo(2)));
}

TEST(PartitionAdds, PartitionNumbersFitAByte) {
  EXPECT_EQ(PartitionAdds::PartitionsFor(8), 8u);
  EXPECT_EQ(PartitionAdds::PartitionsFor(256), 256u);
  EXPECT_EQ(PartitionAdds::PartitionsFor(300), 256u);
}

}  // namespace
}  // namespace tarv
