/*
 * Checks how advice records are appended to a report context and sorted, and the helpers that
 * rules use to read format, server, port, time and percentile from that context. Records go
 * through AddAdvice into the advice list of the context, and SortAdvice then orders that list in
 * place. The helper tests build a small scan, record set, timeline or histogram by hand and
 * compare the single value read from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/advice/advice.h"
#include "report/context.h"
#include "tests/report/context_fixture.h"

namespace tarv {
namespace {

using test::Prepared;
using test::Records;
using test::RecordFields;

// Reduces the records to their codes, in list order, so that a whole sort result can be compared
// at once.
std::vector<std::string> Codes(const std::vector<Advice>& advice) {
  std::vector<std::string> codes;
  for (const Advice& a : advice) codes.push_back(a.code);
  return codes;
}

// An empty analysis with a context prepared over it. Members are initialized in the order they are
// declared, so analysis has to stand before p, whose initializer takes it.
struct Context {
  Analysis analysis;
  Prepared p{analysis, nullptr, nullptr, {}, false};
};

TEST(AddAdvice, AppendsTheRecordAndTakesTheValues) {
  Context c;
  // The values differ in type, and the type is kept in the record: std::get below throws if a
  // share was stored as something other than a double. Hence also std::string("/a") instead of a
  // bare literal.
  std::vector<AdviceValue> values = {{"share", 0.25}, {"url", std::string("/a")}};
  AddAdvice(c.p.ctx, kAdviceWarning, "errors.failingUrl", "errors", "perUrl", std::move(values), true,
            "6.4.1", "6.6");
  // Leaves out the last two arguments, which must then be null pointers in the record, not empty
  // strings.
  AddAdvice(c.p.ctx, kAdviceInfo, "clients.gaveUp", "performance", "slowByClient",
            {{"requests", uint64_t{7}}}, false);
  ASSERT_EQ(c.p.ctx.advice.size(), 2u);
  const Advice& first = c.p.ctx.advice[0];
  EXPECT_EQ(first.severity, kAdviceWarning);
  EXPECT_EQ(first.code, "errors.failingUrl");
  EXPECT_STREQ(first.chapter, "errors");
  EXPECT_STREQ(first.analysis, "perUrl");
  ASSERT_EQ(first.values.size(), 2u);
  EXPECT_EQ(first.values[0].key, "share");
  EXPECT_EQ(std::get<double>(first.values[0].value), 0.25);
  EXPECT_EQ(std::get<std::string>(first.values[1].value), "/a");
  EXPECT_STREQ(first.pciV4, "6.4.1");
  EXPECT_STREQ(first.pciV321, "6.6");
  EXPECT_TRUE(first.countsAsSomethingWrong);
  const Advice& second = c.p.ctx.advice[1];
  EXPECT_EQ(second.pciV4, nullptr);
  EXPECT_EQ(second.pciV321, nullptr);
  EXPECT_EQ(std::get<uint64_t>(second.values[0].value), 7u);
}

TEST(SortAdvice, MostSevereFirstThenByCode) {
  Context c;
  ReportContext& ctx = c.p.ctx;
  // Added out of order on purpose: the two warnings have to change places by code, and the
  // critical record has to move to the front.
  AddAdvice(ctx, kAdviceWarning, "errors.failingUrl", "errors", "perUrl", {}, true);
  AddAdvice(ctx, kAdviceCritical, "pci.cardNumbers", "security", "cardNumbers", {}, true);
  AddAdvice(ctx, kAdviceWarning, "change.slower", "performance", "regressions", {}, true);
  AddAdvice(ctx, kAdviceInfo, "clients.gaveUp", "performance", "slowByClient", {}, false);
  SortAdvice(ctx.advice);
  EXPECT_EQ(Codes(ctx.advice), (std::vector<std::string>{"pci.cardNumbers", "change.slower",
                                                         "errors.failingUrl", "clients.gaveUp"}));
}

TEST(SortAdvice, CodesCompareBytewiseAPrefixFirst) {
  Context c;
  ReportContext& ctx = c.p.ctx;
  // At the first difference 'A' (0x41) sorts before 's' (0x73), which puts scannerAgents before
  // scanners. "errors.slow" is a prefix of "errors.slower" and so comes first.
  for (const char* code : {"security.scanners", "errors.slower", "security.scannerAgents", "errors.slow"}) {
    AddAdvice(ctx, kAdviceWarning, code, "security", "x", {}, false);
  }
  SortAdvice(ctx.advice);
  EXPECT_EQ(Codes(ctx.advice), (std::vector<std::string>{"errors.slow", "errors.slower",
                                                         "security.scannerAgents", "security.scanners"}));
}

TEST(SortAdvice, EqualRecordsKeepTheirOrderAndSeveritiesCompareSigned) {
  Context c;
  ReportContext& ctx = c.p.ctx;
  // Enough records that a sort which is not stable would likely mix them.
  for (uint64_t i = 0; i < 100; ++i) {
    // The value n is the only thing that tells these records apart, and it records the order in
    // which they were added.
    AddAdvice(ctx, kAdviceWarning, "server.restarts", "server", "events", {{"n", i}}, false);
  }
  // Compared as unsigned this would be the highest severity and land in front of the critical
  // record.
  AddAdvice(ctx, 0xFFFFFFFF, "a.belowInfo", "x", "x", {}, false);  // -1 as a signed severity
  AddAdvice(ctx, kAdviceInfo, "a.info", "x", "x", {}, false);
  AddAdvice(ctx, kAdviceCritical, "z.critical", "x", "x", {}, false);
  SortAdvice(ctx.advice);
  ASSERT_EQ(ctx.advice.size(), 103u);
  EXPECT_EQ(ctx.advice.front().code, "z.critical");
  // Index 0 holds the critical record, so record i of the equal ones is expected at 1 + i.
  for (uint64_t i = 0; i < 100; ++i) EXPECT_EQ(std::get<uint64_t>(ctx.advice[1 + i].values[0].value), i);
  EXPECT_EQ(ctx.advice[101].code, "a.info");
  EXPECT_EQ(ctx.advice[102].code, "a.belowInfo");
}

LineFormat Format(const char* name, bool ncsa) {
  LineFormat format;
  format.name = name;
  format.ncsa = ncsa ? 1 : 0;
  return format;
}

TEST(ScanFormats, CommonNameAndTheServerThatWritesThem) {
  using S = AccessLogServer;
  struct Case {
    std::vector<LineFormat> sections;
    const char* name;
    S server;
  };
  const LineFormat w3c = Format("w3c", false);
  const LineFormat combined = Format("combined", true);
  const LineFormat common = Format("common", true);
  LineFormat json = Format("json", false);
  json.json = 1;
  LineFormat nginx = Format("custom", false);
  nginx.custom = 1;
  // Copied after custom was set on nginx, so the two differ in apacheFormat alone.
  LineFormat apache = nginx;
  apache.apacheFormat = 1;
  // The name is that of the sections if they agree and "mixed" otherwise. The server is decided
  // separately: a W3C section among the others gives None, even next to combined or Apache lines.
  // A custom format points to Nginx unless apacheFormat is set, and once sections point to both,
  // or include a combined one, the answer is Either.
  const Case cases[] = {
      {{}, "unknown", S::None},
      {{w3c, w3c}, "w3c", S::None},
      {{w3c, combined}, "mixed", S::None},
      {{combined, w3c, common}, "mixed", S::None},
      {{apache, w3c}, "mixed", S::None},
      {{combined, combined}, "combined", S::Either},
      {{combined, common}, "mixed", S::Either},
      {{json, nginx}, "mixed", S::Nginx},
      {{nginx}, "custom", S::Nginx},
      {{apache, apache}, "custom", S::Apache},
      {{apache, nginx}, "custom", S::Either},
      {{nginx, combined}, "mixed", S::Either},
  };
  for (const Case& c : cases) {
    ScanStats scan;
    for (const LineFormat& format : c.sections) scan.sections.emplace_back().format = format;
    Analysis analysis;
    Prepared p(analysis, &scan, nullptr, {}, false);
    EXPECT_STREQ(CommonFormatName(p.ctx), c.name) << c.sections.size();
    EXPECT_EQ(AccessLogServerOf(p.ctx), c.server) << c.name << " " << c.sections.size();
  }
  // Without a scan the answers are the same as for a scan with no sections.
  Context noScan;
  EXPECT_STREQ(CommonFormatName(noScan.p.ctx), "unknown");
  EXPECT_EQ(AccessLogServerOf(noScan.p.ctx), S::None);
}

TEST(PortRequestCount, RequestsOfAPortZeroWhenNeverSeen) {
  Context empty;
  EXPECT_EQ(PortRequestCount(empty.p.ctx, 80), 0u);
  // The second argument of Add is how many requests to add, 1 if left out. Port 0 and 65535 are
  // the two ends of the range and must be counted like the others.
  Records r;
  r.Add(RecordFields{.port = 443}, 3);
  r.Add(RecordFields{.port = 80});
  r.Add(RecordFields{.port = 65535}, 2);
  r.Add(RecordFields{.port = 0});
  Prepared p(r.Finished(), nullptr, nullptr, {}, false);
  EXPECT_EQ(PortRequestCount(p.ctx, 443), 3u);
  EXPECT_EQ(PortRequestCount(p.ctx, 80), 1u);
  EXPECT_EQ(PortRequestCount(p.ctx, 65535), 2u);
  EXPECT_EQ(PortRequestCount(p.ctx, 0), 1u);
  EXPECT_EQ(PortRequestCount(p.ctx, 8080), 0u);
}

TEST(TimelineMinute, DayOfTheIndexTimesMinutesPlusTheMinute) {
  MinuteTimeline timeline;
  timeline.dayNumbers = {19000, 19005};  // a sparse timeline: days need not follow each other
  EXPECT_EQ(TimelineMinute(timeline, 0), 19000 * 1440);
  EXPECT_EQ(TimelineMinute(timeline, 1439), 19000 * 1440 + 1439);
  // Index 1440 + 61 is minute 61 of the second listed day: 19005 * 1440 + 61 = 27367261. Counting
  // on from the first day would give day 19001 instead.
  EXPECT_EQ(TimelineMinute(timeline, 1440 + 61), 19005 * 1440 + 61);
  // A negative day number gives negative minutes, here -1430.
  timeline.dayNumbers = {-1};
  EXPECT_EQ(TimelineMinute(timeline, 10), -1440 + 10);
}

TEST(GroupP95Ms, NinetyFifthPercentileOfTheGroupHistogram) {
  GroupStats group;
  EXPECT_EQ(GroupP95Ms(group), 0u);
  // Of 100 entries the 95th is the last one in bucket 28, so the answer is the middle of that
  // bucket: (256 + 320) / 2 = 288.
  group.latency[28] = 95;  // [256, 320)
  group.latency[34] = 5;   // [768, 896)
  EXPECT_EQ(GroupP95Ms(group), 288u);
  // Now 95 % of 101 entries is 95.95, beyond the 95 in the lower bucket, and the answer moves to
  // the next filled one: (768 + 896) / 2 = 832.
  group.latency[34] = 6;
  EXPECT_EQ(GroupP95Ms(group), 832u);
}

}  // namespace
}  // namespace tarv
