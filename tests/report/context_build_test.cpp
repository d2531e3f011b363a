#include <gtest/gtest.h>

#include <stdexcept>

#include "report/context.h"

namespace tarv {

// The document writer as this test needs it: it reports what the context
// carries, or fails.
void WriteReportDocument(ReportContext& ctx, ReportOutput& out) {
  if (ctx.options->top == 0) throw std::runtime_error("writer failed");
  out.json = ctx.input->sourceLabel + " " + std::to_string(ctx.options->top) + "\n";
  out.worstSeverity = 1;
}

namespace {

TEST(BuildReportJson, BuildsFromInputAndOptionsAndPassesFailuresOn) {
  Analysis a;
  ReportInput input;
  input.analysis = &a;
  input.sourceLabel = "/logs/a; /logs/b";
  ReportOptions options;
  ReportOutput out;
  BuildReportJson(out, input, options);
  EXPECT_EQ(out.json, "/logs/a; /logs/b 25\n");
  EXPECT_EQ(out.worstSeverity, 1);

  options.top = 0;
  EXPECT_THROW(BuildReportJson(out, input, options), std::runtime_error);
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
