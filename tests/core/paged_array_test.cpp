#include "core/paged_array.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarv {
namespace {

using Array = PagedArray<uint32_t, 40, 10>;

// A page moves only into an array without it, from one that has it; a page
// the target holds stays, and so does the other's.
TEST(PagedArray, TakePageMovesAPageOnlyIntoAnArrayWithoutIt) {
  struct Case {
    bool targetHas;
    bool otherHas;
    bool taken;
  };
  const Case cases[] = {
      {false, true, true}, {true, true, false}, {false, false, false}, {true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << c.targetHas << " other " << c.otherHas);
    Array target;
    Array other;
    if (c.targetHas) target[12] = 5;
    if (c.otherHas) other[13] = 7;
    other[35] = 9;  // another page, never moved
    const uint32_t* otherPage = other.Page(1);

    EXPECT_EQ(target.TakePage(other, 1), c.taken);
    EXPECT_EQ(target.Page(1) == otherPage && otherPage != nullptr, c.taken);
    EXPECT_EQ(other.Page(1) == nullptr, c.taken || !c.otherHas);
    EXPECT_EQ(target[12], c.targetHas ? 5u : 0u);
    EXPECT_EQ(target[13], c.taken ? 7u : 0u);
    EXPECT_EQ(other[35], 9u);
    EXPECT_EQ(target[35], 0u);
  }
}

}  // namespace
}  // namespace tarv
