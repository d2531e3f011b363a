#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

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

}  // namespace
}  // namespace tarv::platform
