// Advice on the logs themselves: missing fields, bad and out-of-order lines,
// clock skew of the agents and gaps in the traffic.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "logs/formats/access_log_detect.h"
#include "logs/formats/custom_format.h"
#include "tests/report/advice/advice_rules_fixture.h"

namespace tarv {
namespace {

using test::AdviceBuild;
using test::Describe;

// Wraps one line format in a section and leaves the section's other members at their defaults, so
// the cases below vary nothing but the format.
FieldsSection Section(LineFormat format) {
  FieldsSection s;
  s.format = std::move(format);
  return s;
}

FieldsSection W3c(std::vector<std::string> columns) { return Section(test::FormatOf(columns)); }
FieldsSection Combined() { return Section(BuildNcsaFormat(false, true, 0)); }
FieldsSection Common() { return Section(BuildNcsaFormat(false, false, 0)); }
// The directive has to parse: a failure is reported with the parser's own message, but the test
// goes on with whatever the format then holds.
FieldsSection Custom(const char* directive) {
  LineFormat format;
  std::string error;
  EXPECT_TRUE(ParseLogFormat(directive, format, error)) << error;
  return Section(format);
}
// The `$` variables here and the `%` directives of the next helper are what set the two servers
// apart. The expected advice names the missing fields in the same notation, `$host` for one and
// `%{Host}i` for the other.
FieldsSection NginxCustom() { return Custom("$remote_addr [$time_local] \"$request\" $status"); }
FieldsSection ApacheCustom() { return Custom("%h %t \"%r\" %>s"); }
// Built by hand, since no directive is parsed for JSON lines. Next to an nginx log_format the
// expected code stays the nginx one, while the format is told as "mixed".
FieldsSection NginxJson() {
  LineFormat format;
  format.json = 1;
  format.name = "json";
  return Section(format);
}

// The three field codes of one build.
std::string FieldAdvice(AdviceBuild& b) {
  // Joins what the codes yield in the order of the list, so the expected texts must keep that
  // order: the response time or time-taken advice first, the missing fields last.
  std::string found;
  for (const char* code : {"logging.missingResponseTime", "logging.missingResponseTimeNginx",
                           "logging.missingResponseTimeApache", "logging.missingTimeTaken", "logging.missingFields"}) {
    // The advice found lives in the context's list, which the next run clears, so it is turned
    // into text before the loop goes on.
    if (const Advice* a = b.Run(code)) found += (found.empty() ? "" : " + ") + a->code + " " + Describe(a);
  }
  return found.empty() ? "none" : found;
}

TEST(MissingFields, ByTheFormatsOfTheLogs) {
  struct FieldCase {
    const char* name;
    uint64_t validLines;
    std::vector<FieldsSection> sections;
    std::vector<FieldId> declared;
    std::string expected;
  };
  // The sections decide the code and the wording, while `declared` decides which fields are told
  // as missing. With W3C and only received bytes declared, sc-bytes and cs-host are left over.
  // Combined and common logs get no missingFields advice even with nothing declared. One W3C
  // section is enough for the time-taken wording, and so is having no section at all.
  const std::vector<FieldCase> cases = {
      {"W3C without time-taken",
       10,
       {W3c({"date", "time", "cs-uri-stem", "sc-status", "cs-bytes"})},
       {kFieldBytesReceived},
       "logging.missingTimeTaken logging/fields warning field=\"time-taken\" + "
       "logging.missingFields logging/fields info fields=\"sc-bytes,cs-host\""},
      {"W3C with every field",
       10,
       {W3c({"date", "time", "sc-bytes", "cs-bytes", "cs-host", "time-taken"})},
       {kFieldBytesSent, kFieldBytesReceived, kFieldHost, kFieldTimeTaken},
       "none"},
      {"combined",
       10,
       {Combined(), Combined()},
       {kFieldBytesSent},
       "logging.missingResponseTime logging/fields warning format=\"combined\""},
      {"common and combined",
       10,
       {Common(), Combined()},
       {},
       "logging.missingResponseTime logging/fields warning format=\"mixed\""},
      // A format of one server is told in that server's words.
      {"nginx log_format",
       10,
       {NginxCustom()},
       {kFieldBytesSent},
       "logging.missingResponseTimeNginx logging/fields warning format=\"custom\" + "
       "logging.missingFields logging/fields info fields=\"$request_length,$host\""},
      {"nginx JSON lines",
       10,
       {NginxJson(), NginxCustom()},
       {kFieldBytesSent, kFieldBytesReceived, kFieldHost},
       "logging.missingResponseTimeNginx logging/fields warning format=\"mixed\""},
      {"Apache LogFormat",
       10,
       {ApacheCustom()},
       {kFieldBytesReceived},
       "logging.missingResponseTimeApache logging/fields warning format=\"custom\" + "
       "logging.missingFields logging/fields info fields=\"%b,%{Host}i\""},
      {"nginx and Apache formats",
       10,
       {NginxCustom(), ApacheCustom()},
       {},
       "logging.missingResponseTime logging/fields warning format=\"custom\""},
      {"Apache LogFormat and combined",
       10,
       {ApacheCustom(), Combined()},
       {},
       "logging.missingResponseTime logging/fields warning format=\"mixed\""},
      {"W3C and combined without time-taken",
       10,
       {W3c({"date", "time", "sc-bytes"}), Combined()},
       {kFieldBytesSent},
       "logging.missingTimeTaken logging/fields warning field=\"time-taken\" + "
       "logging.missingFields logging/fields info fields=\"cs-bytes,cs-host\""},
      {"no sections",
       10,
       {},
       {kFieldBytesSent, kFieldBytesReceived},
       "logging.missingTimeTaken logging/fields warning field=\"time-taken\" + "
       "logging.missingFields logging/fields info fields=\"cs-host\""},
      {"no valid lines", 0, {W3c({"date", "time"})}, {}, "none"},
  };
  for (const FieldCase& c : cases) {
    AdviceBuild b;
    // Written straight into the context without preparing it from records. Zero valid lines
    // silence all five codes, whatever the sections lack.
    b.ctx.validLines = c.validLines;
    b.scan.sections = c.sections;
    for (FieldId field : c.declared) b.ctx.fieldDeclared[field] = true;
    EXPECT_EQ(FieldAdvice(b), c.expected) << c.name;
  }
}

// The limit is inclusive: 1 bad line of 1000 is a share of 0.001 and a warning, 1 of 1001 falls
// just below and stays info. With all 5 lines bad the share is 1.0, so the total has to include
// the bad lines.
TEST(BadLines, WarningFromOneInAThousand) {
  struct LineCase {
    uint64_t lines, bad;
    std::string expected;
  };
  for (const LineCase& c :
       std::vector<LineCase>{{1000, 0, "none"},
                             {1000, 1, "logging/badLines warning lines=1 share=0.001"},
                             {1001, 1, "logging/badLines info lines=1 share=0.000999000999000999"},
                             {5, 5, "logging/badLines warning lines=5 share=1.0"}}) {
    AdviceBuild b;
    b.A().lines = c.lines;
    b.A().badLines = c.bad;
    EXPECT_EQ(Describe(b.Run("logging.badLines")), c.expected) << c.lines << " " << c.bad;
  }
}

// One build serves both checks, because each run starts from an empty advice list and reads the
// count anew.
TEST(OutOfOrder, AnyLineOutOfOrder) {
  AdviceBuild b;
  EXPECT_EQ(b.Run("logging.outOfOrder"), nullptr);
  b.A().outOfOrder = 2;
  EXPECT_EQ(Describe(b.Run("logging.outOfOrder")), "logging/clock info lines=2");
}

// A skew counts from 60 seconds in either direction, and `machines` tells how many reach that:
// {10, 60} gives 1, {-60, 60} gives 2. When two are equally far off, the first listed is named.
TEST(ClockSkew, TheMachineFurthestOffFromAMinute) {
  // The smallest value has no positive counterpart in int64_t: its distance from zero,
  // 9223372036854775808, fits only an unsigned type. Taking the absolute value as a signed number
  // would overflow. One above the smallest is exactly as far off as the largest, so that pair
  // tests the tie at the far end.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct SkewCase {
    std::vector<int64_t> skews;
    std::string expected;
  };
  const std::vector<SkewCase> cases = {
      {{}, "none"},
      {{59, -59, 0}, "none"},
      {{-75, 60},
       "logging/clock warning pci=10.6.1/10.4 machine=\"m0\" seconds=75 direction=\"behind\" machines=2"},
      {{10, 60},
       "logging/clock warning pci=10.6.1/10.4 machine=\"m1\" seconds=60 direction=\"ahead\" machines=1"},
      {{-60, 60},
       "logging/clock warning pci=10.6.1/10.4 machine=\"m0\" seconds=60 direction=\"behind\" machines=2"},
      {{kMax, kMin},
       "logging/clock warning pci=10.6.1/10.4 machine=\"m1\" seconds=9223372036854775808 "
       "direction=\"behind\" "
       "machines=2"},
      {{kMin + 1, kMax},
       "logging/clock warning pci=10.6.1/10.4 machine=\"m0\" seconds=9223372036854775807 "
       "direction=\"behind\" "
       "machines=2"},
  };
  for (const SkewCase& c : cases) {
    AdviceBuild b;
    // Machines are named by their position, so the expected `machine` tells which entry of the
    // list was picked.
    for (size_t i = 0; i < c.skews.size(); ++i)
      b.input.clockSkews.push_back({"m" + std::to_string(i), c.skews[i]});
    EXPECT_EQ(Describe(b.Run("logging.clockSkew")), c.expected) << c.skews.size();
  }
}

TEST(Gaps, CountAndTheLongestGap) {
  AdviceBuild b;
  EXPECT_EQ(b.Run("logging.gaps"), nullptr);
  // Gap minutes run on from the start of the first day, 1440 to a day. Minute 1500 is therefore 60
  // minutes into the second day, 01:00 on 2026-02-01.
  b.ctx.timeline.dayNumbers = {20484, 20485};  // 2026-01-31 and the day after
  // Both ends belong to a gap: 1500 to 1529 is 30 minutes, 100 to 119 is 20. The last two gaps are
  // equally long and the earlier one is expected.
  b.ctx.gaps = {{100, 119}, {1500, 1529}, {2000, 2029}};
  EXPECT_EQ(Describe(b.Run("logging.gaps")),
            "logging/periodAndGaps warning* gaps=3 longestMinutes=30 longestFrom=\"2026-02-01T01:00:00Z\"");
}

}  // namespace
}  // namespace tarv
