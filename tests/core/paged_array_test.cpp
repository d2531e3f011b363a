#include "core/paged_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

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

// A walk visits the pages held in order, and only the elements inside the
// array of the last one, whether the pages are listed or tabled.
TEST(PagedArray, AWalkVisitsThePagesHeldInOrder) {
  using Odd = PagedArray<uint32_t, 45, 10>;  // 5 pages, the last of 5 elements
  for (bool tabled : {false, true}) {
    SCOPED_TRACE(tabled ? "tabled" : "listed");
    Odd values;
    values[44] = 4;  // written first, listed last
    values[3] = 1;
    values[25] = 3;
    if (tabled) {
      values[12] = 2;
      values[30] = 5;  // a fifth page: the list is full
      values[30] = 0;
    }
    std::vector<std::pair<size_t, uint32_t>> seen;
    values.ForEachHeld([&seen](size_t i, uint32_t v) {
      if (v != 0) seen.emplace_back(i, v);
    });
    std::vector<std::pair<size_t, uint32_t>> expected = {{3, 1}, {25, 3}, {44, 4}};
    if (tabled) expected.insert(expected.begin() + 1, {12, 2});
    EXPECT_EQ(seen, expected);
    size_t elements = 0;
    values.ForEachHeld([&elements](size_t, uint32_t) { ++elements; });
    EXPECT_EQ(elements, values.PagesHeld() * 10 - 5);
  }
}

}  // namespace
}  // namespace tarv
