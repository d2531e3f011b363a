#include "core/key_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarv {
namespace {

std::string_view At(const KeyArena& arena, size_t offset, size_t length) {
  return std::string_view(arena.data() + offset, length);
}

// A text of n bytes that differs from offset to offset.
std::string TextOf(size_t n, char first) {
  std::string text(n, ' ');
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(first + i % 23);
  return text;
}

// Appends past the heap and the huge-page sizes keep every earlier byte.
TEST(KeyArena, AppendsKeepEveryByteAsTheArenaGrows) {
  KeyArena arena;
  std::string all;
  for (size_t i = 0; all.size() < 3 * platform::kHugePageBytes; ++i) {
    const std::string key = TextOf(1 + i % 300, 'a');
    arena.Append(key);
    all += key;
  }
  ASSERT_EQ(arena.size(), all.size());
  EXPECT_EQ(arena.KeyBytes(), all.size());
  EXPECT_EQ(At(arena, 0, all.size()), all);
}

// Taken arenas, large and small, in a row: each one's bytes at the offset
// returned, those whose pages are moved at a page boundary; the key bytes
// count no gap; the taken arenas are left empty; a copy and a later growth
// keep it all.
TEST(KeyArena, TakenArenasKeepTheirBytesAtTheOffsetsReturned) {
  const size_t sizes[] = {platform::kMappedArrayBytes * 3 + 11, 500, platform::kHugePageBytes + 3, 70};
  KeyArena target;
  target.Append("own keys");
  size_t end = target.size();
  size_t keyBytes = target.size();
  for (size_t size : sizes) {
    KeyArena part;
    part.Append(TextOf(size, 'A'));
    end = KeyArena::EndAfterTaking(end, part);
    keyBytes += size;
  }
  target.Reserve(end, false);

  std::vector<std::pair<size_t, std::string>> placed;
  int moved = 0;
  for (size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    KeyArena part;
    part.Append(TextOf(size, static_cast<char>('A' + placed.size())));
    const bool pages = KeyArena::TakesPages(part);
    const size_t offset = target.Take(std::move(part));
    EXPECT_EQ(part.size(), 0u);
    EXPECT_EQ(part.data(), nullptr);
    if (pages) {
      EXPECT_EQ(offset % platform::WholePages(1), 0u);
      ++moved;
    }
    placed.emplace_back(offset, TextOf(size, static_cast<char>('A' + placed.size())));
  }
  EXPECT_EQ(moved, 1);  // the huge-page one
  EXPECT_LE(target.size(), end);
  EXPECT_EQ(target.KeyBytes(), keyBytes);
  const KeyArena copy(target);
  target.Append(TextOf(4 * platform::kHugePageBytes, 'z'));  // grows past its pieced pages
  for (const KeyArena* arena : {static_cast<const KeyArena*>(&target), &copy}) {
    EXPECT_EQ(At(*arena, 0, 8), "own keys");
    for (const auto& [offset, text] : placed) EXPECT_EQ(At(*arena, offset, text.size()), text);
  }
  EXPECT_EQ(copy.KeyBytes(), keyBytes);
}

}  // namespace
}  // namespace tarv
