#include "core/side_by_side.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace tarv {
namespace {

// Every item runs once, on as few or as many helpers as asked, none too.
TEST(RunSideBySide, EveryItemRunsOnce) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{100}}) {
    for (const size_t helpers : {size_t{0}, size_t{3}, size_t{200}}) {
      std::vector<std::atomic<int>> runs(count);
      RunSideBySide(count, helpers, [&runs](size_t i) { ++runs[i]; });
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << count << " " << helpers << " " << i;
    }
  }
}

// A failure on a helper reaches the caller once the other items have run.
TEST(RunSideBySide, AFailureIsThrownAfterTheOthersRan) {
  std::atomic<int> ran{0};
  EXPECT_THROW(RunSideBySide(20, 4,
                             [&ran](size_t i) {
                               if (i == 3) throw std::runtime_error("out of memory");
                               ++ran;
                             }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 19);
}

}  // namespace
}  // namespace tarv
