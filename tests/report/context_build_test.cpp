#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "core/json.h"
#include "report/context.h"

// Allocations can be made to fail on purpose: the n-th one from arming on
// throws std::bad_alloc.
namespace {
std::atomic<int64_t> gAllocationsBeforeFailure{-1};
std::atomic<int64_t> gAllocations{0};
}  // namespace

// Kept out of line: inlined next to the library's own new, the pairing of
// malloc and free would look mismatched to the compiler.
__attribute__((noinline)) void* operator new(std::size_t size) {
  if (gAllocationsBeforeFailure.load() >= 0 && gAllocationsBeforeFailure.fetch_sub(1) == 0) {
    throw std::bad_alloc();
  }
  ++gAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tarv {
namespace {

TEST(BuildReportJson, BuildsFromInputAndOptions) {
  Analysis a;
  ReportInput input;
  input.analysis = &a;
  input.sourceLabel = "/logs/a; /logs/b";
  ReportOptions options;
  options.top = 7;
  ReportOutput out;
  BuildReportJson(out, input, options);
  JsonValue doc;
  std::string error;
  ASSERT_TRUE(ParseJson(out.json, doc, error, false)) << error;
  EXPECT_EQ(JsonValue::StringOr(doc.Find("sources")->items.at(0).Find("path")), "/logs/a; /logs/b");
  EXPECT_EQ(doc.Find("options")->Find("top")->text, "7");
  EXPECT_EQ(out.worstSeverity, -1);
  EXPECT_FALSE(out.somethingWrong);
}

// Whichever allocation of a build fails, the failure reaches the caller and
// the context is gone (the leak checker of the sanitizer build sees the rest).
TEST(BuildReportJson, AllocationFailurePassesOn) {
  Analysis a;
  ReportInput input;
  input.analysis = &a;
  ReportOptions options;
  ReportOutput out;
  const int64_t before = gAllocations.load();
  BuildReportJson(out, input, options);
  const int64_t allocations = gAllocations.load() - before;
  ASSERT_GT(allocations, 0);
  for (int64_t n = 0; n < allocations; ++n) {
    ReportOutput failed;
    gAllocationsBeforeFailure = n;
    EXPECT_THROW(BuildReportJson(failed, input, options), std::bad_alloc) << "allocation " << n;
    gAllocationsBeforeFailure = -1;
  }
}

TEST(ReportContext, StartState) {
  Analysis a;
  ScanStats scan;
  ReportInput input;
  input.analysis = &a;
  input.scan = &scan;
  ReportOptions options;
  EXPECT_EQ(options.top, 25);
  EXPECT_EQ(options.apdexThresholdMs, 500u);
  EXPECT_EQ(options.endpointLimit, 1000u);
  EXPECT_FALSE(options.masked);
  EXPECT_EQ(options.from, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(options.to, std::numeric_limits<int64_t>::max());
  ReportContext ctx(input, options);
  EXPECT_EQ(ctx.analysis, &a);
  EXPECT_EQ(ctx.scan, &scan);
  EXPECT_STREQ(ctx.currentChapter, "");
  EXPECT_FALSE(ctx.writer.mask);
  EXPECT_TRUE(ctx.writer.out.empty());
  EXPECT_STREQ(ctx.logNaming.pattern, "other");
  EXPECT_STREQ(ctx.ownHostsSource, "none");
  EXPECT_EQ(ctx.subnets.SlotCount(), 64u);
  EXPECT_TRUE(ctx.timeline.empty);
  ReportOutput out;
  EXPECT_EQ(out.worstSeverity, -1);
  EXPECT_FALSE(out.somethingWrong);
}

}  // namespace
}  // namespace tarv
