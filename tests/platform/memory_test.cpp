#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

namespace tarv::platform {
namespace {

bool AllZero(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Small buffers and those large enough for huge pages, at and off page
// borders: each is aligned, zero-filled through its slack and writable, and a
// second Allocate gives a fresh one.
TEST(ScanBuffer, EverySizeIsAlignedZeroFilledAndWritableThroughItsSlack) {
  const size_t sizes[] = {1, 4096, 300001, kHugePageBytes - 1, kHugePageBytes, 5 * kHugePageBytes + 17};
  for (size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    ScanBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(size));
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % 4096, 0u);
    EXPECT_TRUE(AllZero(buffer.data(), size + kScanBufferSlack));
    std::memset(buffer.data(), 'x', size + kScanBufferSlack);
    EXPECT_EQ(buffer.data()[size + kScanBufferSlack - 1], 'x');

    ASSERT_TRUE(buffer.Allocate(size));
    EXPECT_TRUE(AllZero(buffer.data(), size + kScanBufferSlack));
    buffer.Release();
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0u);
  }
}

TEST(ScanBuffer, ASizeNoMappingCanHoldIsRefused) {
  ScanBuffer buffer;
  EXPECT_FALSE(buffer.Allocate(SIZE_MAX - 100));
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0u);
}

// Small sizes from the heap, from kMappedArrayBytes up mapped (at a page
// boundary, from the huge-page size up at a huge-page boundary); every byte
// usable either way.
// Allocates each size from allocate, checks that it starts at a page boundary
// from pageFrom up and at a huge-page boundary from hugeFrom up, that every
// byte is usable, and frees it with release, which takes null as nothing.
void CheckArrays(void* (*allocate)(size_t), void (*release)(void*, size_t), std::initializer_list<size_t> sizes,
                 size_t pageFrom, size_t hugeFrom) {
  for (size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    char* memory = static_cast<char*>(allocate(size));
    ASSERT_NE(memory, nullptr);
    if (size >= pageFrom) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 4096, 0u);
    }
    if (size >= hugeFrom) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % kHugePageBytes, 0u);
    }
    std::memset(memory, 'x', size);
    EXPECT_EQ(memory[size - 1], 'x');
    release(memory, size);
  }
  release(nullptr, kHugePageBytes);
  release(nullptr, 1);
}

TEST(AllocateLarge, SmallSizesComeFromTheHeapLargeOnesMappedAtAPageBoundary) {
  CheckArrays(AllocateLarge, FreeLarge,
              {1, 4096, kMappedArrayBytes - 1, kMappedArrayBytes, kMappedArrayBytes + 5, kHugePageBytes - 1,
               kHugePageBytes, 3 * kHugePageBytes + 5},
              kMappedArrayBytes, kHugePageBytes);
}

// Short-lived arrays from kHugePagesArrayBytes up start at a huge-page
// boundary whatever their size, so that they lie in whole huge pages; smaller
// ones come as AllocateLarge gives them.
TEST(AllocateHugePages, FromTheThresholdUpArraysStartAtAHugePageBoundary) {
  CheckArrays(AllocateHugePages, FreeHugePages,
              {1, kMappedArrayBytes, kHugePagesArrayBytes - 1, kHugePagesArrayBytes, 1000000, kHugePageBytes - 1,
               kHugePageBytes, 2 * kHugePageBytes + 5},
              kMappedArrayBytes, kHugePagesArrayBytes);

  std::vector<uint64_t, HugePageArrayAllocator<uint64_t>> values(kHugePagesArrayBytes / sizeof(uint64_t) + 3, 7);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(values.data()) % kHugePageBytes, 0u);
  EXPECT_EQ(values.back(), 7u);
  EXPECT_THROW(values.reserve(values.max_size()), std::bad_alloc);
}

// A vector that grows from the heap into mapped memory and back keeps its
// elements; a size the system refuses throws as the heap does.
TEST(LargeArrayAllocator, AVectorKeepsItsElementsAcrossTheHugePageSize) {
  std::vector<uint64_t, LargeArrayAllocator<uint64_t>> values;
  const uint64_t count = 3 * kHugePageBytes / sizeof(uint64_t);
  for (uint64_t i = 0; i < count; ++i) values.push_back(i * 7);
  for (uint64_t i = 0; i < count; i += 4099) ASSERT_EQ(values[i], i * 7);
  values.resize(10);
  values.shrink_to_fit();
  EXPECT_EQ(values.back(), 63u);
  EXPECT_THROW(values.reserve(values.max_size()), std::bad_alloc);  // no system maps that much
}

// Every resize keeps the bytes both sizes hold: heap to mapped, mapped to a
// larger (huge-page) mapping and back, and mapped back to the heap; the room
// added is writable whether committed at once or not.
TEST(ResizeLarge, KeepsTheBytesBetweenHeapAndMappedSizes) {
  const size_t sizes[] = {100, kMappedArrayBytes + 5, 3 * kHugePageBytes + 7, kMappedArrayBytes * 2, 50};
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "reserved");
    char* memory = nullptr;
    size_t size = 0;
    for (size_t next : sizes) {
      SCOPED_TRACE("to " + std::to_string(next));
      memory = static_cast<char*>(ResizeLarge(memory, size, next, commit));
      ASSERT_NE(memory, nullptr);
      for (size_t i = 0; i < std::min(size, next); ++i) ASSERT_EQ(memory[i], static_cast<char>(i % 251)) << i;
      for (size_t i = 0; i < next; ++i) memory[i] = static_cast<char>(i % 251);
      size = next;
    }
    FreeLarge(memory, size);
  }
}

// Pages moved into reserved room hold the source's bytes at their new place,
// beside the room's own bytes; the room then grows (a copy, as it is now
// pieced from two mappings) and keeps them all.
TEST(MoveLargePages, TheMovedBytesJoinTheRoomAndSurviveItsGrowth) {
  const size_t part = kMappedArrayBytes + 100;
  char* source = static_cast<char*>(AllocateLarge(part));
  std::memset(source, 's', part);
  const size_t room = WholePages(1000) + WholePages(part);
  char* target = static_cast<char*>(ReserveLarge(room));
  std::memset(target, 't', 1000);
  ASSERT_TRUE(MoveLargePages(source, part, target + WholePages(1000)));
  EXPECT_EQ(target[999], 't');
  EXPECT_EQ(target[WholePages(1000)], 's');
  EXPECT_EQ(target[WholePages(1000) + part - 1], 's');

  char* grown = static_cast<char*>(ResizeLarge(target, room, 4 * room, true));
  EXPECT_EQ(grown[0], 't');
  EXPECT_EQ(grown[WholePages(1000) + part - 1], 's');
  grown[4 * room - 1] = 'x';
  FreeLarge(grown, 4 * room);
}

}  // namespace
}  // namespace tarv::platform
