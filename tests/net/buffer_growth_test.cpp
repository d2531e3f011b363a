#include "net/buffer_growth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tarv::net {
namespace {

// A buffer filled in receive-sized pieces up to its limit holds little more
// than its bytes, where doubling would reach twice as many.
TEST(AppendGrowing, CapacityStaysNearTheBytesAndWithinTheLimit) {
  const struct {
    size_t total;
    size_t piece;
    size_t most;
  } cases[] = {
      {4194304, 16384, 4194304 + 16384},
      {1000000, 16384, 1000000},
      {300000, 4096, 1048576},
      {100, 7, 50},  // a limit below the bytes gives way to them
  };
  for (const auto& c : cases) {
    std::string buffer;
    size_t largest = 0;
    for (size_t done = 0; done < c.total; done += c.piece) {
      AppendGrowing(buffer, std::string(std::min(c.piece, c.total - done), 'x'), c.most);
      largest = std::max(largest, buffer.capacity());
      ASSERT_LE(buffer.capacity(), std::max(c.most, buffer.size() + c.piece)) << c.total;
    }
    EXPECT_EQ(buffer, std::string(c.total, 'x'));
    EXPECT_LE(largest, c.total + c.total / 4 + c.piece) << c.total;
  }
}

}  // namespace
}  // namespace tarv::net
