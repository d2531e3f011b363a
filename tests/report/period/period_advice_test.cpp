/*
 * Places two periods just on and just beside each limit of the change rules and checks the exact
 * advice that follows. Period builds an Analysis from plain counts and AddEndpoint gives it
 * per-URL timings; ChangeAdvice hands both periods to EmitChangeAdvice and flattens ctx.advice
 * into one string. Tables of PeriodCase go through CheckPeriodCases, while the URL test builds its
 * periods itself. An empty expected string means no advice of any kind, so a row also shows that
 * the other rules stayed quiet.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <variant>

#include "core/hash.h"
#include "core/json_writer.h"
#include "report/period/period_compare.h"
#include "tests/report/context_fixture.h"

namespace tarv {
namespace {

// An analysis of `requests` requests over `minutes` active minutes of one
// day, `serverErrors` of them answered 500, and `timed` timed requests that
// all took `ms` (a value the response-time histogram keeps exactly).
Analysis Period(uint64_t requests, uint64_t minutes, uint64_t serverErrors = 0, uint64_t timed = 0,
                uint64_t ms = 0) {
  Analysis a;
  a.lines = requests;
  // serverErrors must not exceed requests: the subtraction is unsigned and would wrap.
  a.statusCounts[200] = requests - serverErrors;
  a.statusCounts[500] = serverErrors;
  DayStats& day = a.days.emplace_back(20260131);
  // One mark in the class 2 slot makes a minute active, however many requests the period has. With
  // minutes = 0 the day exists but has no active minute.
  for (uint64_t m = 0; m < minutes; ++m) day.statusMinutes[m * kStatusClasses + 2] = 1;
  a.timeTakenCount = timed;
  a.fieldCounts[kFieldTimeTaken] = timed;
  a.responseTimes[ResponseTimeBucket(ms)] = timed;
  return a;
}

// An endpoint of 100 timed requests averaging `avgMs`.
void AddEndpoint(Analysis& a, const char* url, uint64_t avgMs, uint64_t requests = 100) {
  EndpointStats& e = a.endpoints.FindOrAdd(HashBytes(url), url);
  e.requests = requests;
  e.timeTakenCount = requests;
  // The average comes out as exactly avgMs. The period's own totals stay as Period set them, so
  // the overall rules and the per-URL rule can be steered apart.
  e.timeTakenSum = requests * avgMs;
  e.latency[MinuteBucket(avgMs)] = static_cast<uint32_t>(requests);
}

std::string ValueText(const AdviceValue& v) {
  if (const auto* n = std::get_if<uint64_t>(&v.value)) return std::to_string(*n);
  if (const auto* s = std::get_if<std::string>(&v.value)) return *s;
  // std::to_string would print the double 2 as 2.000000; the writer gives the short form that the
  // expected strings use.
  JsonWriter w;
  w.Double(std::get<double>(v.value), 6);
  return w.TakeText();
}

// The change advice for two periods, each as code/severity/counts and its
// values.
std::string ChangeAdvice(const Analysis& current, const Analysis& previous) {
  test::Prepared p(current, nullptr, nullptr, {}, false);
  // Just the address is stored, so previous has to live until EmitChangeAdvice has run.
  p.input.previousAnalysis = &previous;
  EmitChangeAdvice(p.ctx);
  std::string out;
  for (const Advice& a : p.ctx.advice) {
    out += a.code + "/" + std::to_string(a.severity) + (a.countsAsSomethingWrong ? "/counts" : "") + "(";
    for (const AdviceValue& v : a.values) out += v.key + "=" + ValueText(v) + ",";
    out += ");";
    // Checked here for each advice, so that the case tables need not repeat the chapter.
    EXPECT_STREQ(a.chapter, a.code == "change.regressedUrl"      ? "performance"
                            : a.code == "change.newServerErrors" ? "errors"
                                                                 : "overview");
    EXPECT_EQ(a.pciV4, nullptr);
  }
  return out;
}

// Two periods and the change advice expected of them.
struct PeriodCase {
  const char* name;
  Analysis current, previous;
  const char* advice;
};

void CheckPeriodCases(const PeriodCase* first, const PeriodCase* last) {
  for (; first != last; ++first)
    EXPECT_EQ(ChangeAdvice(first->current, first->previous), first->advice) << first->name;
}

// The share limit is inclusive: 5 of 1,000 is 0.005 and reported, 4 of 1,000 is not. The share
// must also reach twice the earlier one: 0.0025 doubles to 0.005 and passes, 0.003 would need
// 0.006. The 999 row has a share of 0.009 and fails on the request count alone. In the row with
// 2,000 requests over 2 minutes both rates are 1,000 a minute, which keeps the traffic rule quiet.
TEST(ChangeAdvice, ServerErrorsUp) {
  const PeriodCase cases[] = {
      {"share at 0.005", Period(1000, 1, 5), Period(1000, 1),
       "change.serverErrorsUp/1/counts(beforeShare=0,afterShare=0.005,);"},
      {"share below", Period(1000, 1, 4), Period(1000, 1), ""},
      {"999 requests", Period(999, 1, 9), Period(1000, 1), ""},
      {"twice the share before", Period(1000, 1, 5), Period(2000, 2, 5),
       "change.serverErrorsUp/1/counts(beforeShare=0.0025,afterShare=0.005,);"},
      {"less than twice", Period(1000, 1, 5), Period(1000, 1, 3), ""},
      // No requests before: no traffic change either.
      {"nothing before", Period(1000, 1, 10), Period(0, 0),
       "change.serverErrorsUp/1/counts(beforeShare=0,afterShare=0.01,);"},
  };
  CheckPeriodCases(std::begin(cases), std::end(cases));
}

// Every request of a period takes the same time, so its p95 is that time. Two limits apply
// together: 1552 / 1040 is 1.49 and too little, 1584 / 1040 is 1.52; from 42 ms the ratio is far
// exceeded, but 238 adds 196 ms and 242 adds the 200 needed.
TEST(ChangeAdvice, SlowerOverall) {
  // 1,040 ms before: 1,560 ms is half again, which no bucket holds exactly.
  const PeriodCase cases[] = {
      {"ratio below", Period(1000, 1, 0, 1000, 1552), Period(1000, 1, 0, 1000, 1040), ""},
      {"ratio above", Period(1000, 1, 0, 1000, 1584), Period(1000, 1, 0, 1000, 1040),
       "change.slower/1/counts(beforeP95Ms=1040,afterP95Ms=1584,);"},
      {"200 ms more less 4", Period(1000, 1, 0, 1000, 238), Period(1000, 1, 0, 1000, 42), ""},
      {"200 ms more", Period(1000, 1, 0, 1000, 242), Period(1000, 1, 0, 1000, 42),
       "change.slower/1/counts(beforeP95Ms=42,afterP95Ms=242,);"},
      {"208 ms more", Period(1000, 1, 0, 1000, 250), Period(1000, 1, 0, 1000, 42),
       "change.slower/1/counts(beforeP95Ms=42,afterP95Ms=250,);"},
      {"999 timed now", Period(1000, 1, 0, 999, 1584), Period(1000, 1, 0, 1000, 1040), ""},
      {"999 timed before", Period(1000, 1, 0, 1000, 1584), Period(1000, 1, 0, 999, 1040), ""},
  };
  CheckPeriodCases(std::begin(cases), std::end(cases));
}

// The change is in requests per active minute, and a half either way is enough: 1,000 against
// 2,000 gives -0.5, against 1,998 only -0.4995. Without an active minute before there is no rate
// to divide by, hence no advice.
TEST(ChangeAdvice, Traffic) {
  const PeriodCase cases[] = {
      {"halved", Period(1000, 1), Period(2000, 1), "change.traffic/0(trafficShareChange=-0.5,);"},
      {"halved over more minutes", Period(1000, 2), Period(2000, 2),
       "change.traffic/0(trafficShareChange=-0.5,);"},
      {"just under half less", Period(1000, 1), Period(1998, 1), ""},
      {"half again", Period(1500, 1), Period(1000, 1), "change.traffic/0(trafficShareChange=0.5,);"},
      {"just under half again", Period(1499, 1), Period(1000, 1), ""},
      {"tripled", Period(3000, 1), Period(1000, 1), "change.traffic/0(trafficShareChange=2,);"},
      {"999 requests", Period(999, 1), Period(4000, 1), ""},
      {"no active minute before", Period(1000, 1), Period(1000, 0), ""},
  };
  CheckPeriodCases(std::begin(cases), std::end(cases));
}

TEST(ChangeAdvice, RegressedUrl) {
  struct Case {
    const char* name;
    uint64_t beforeMs, afterMs, requests;
    const char* advice;
  };
  const Case cases[] = {
      {"half again and 50 ms", 100, 150, 100,
       "change.regressedUrl/1/counts(url=/u,beforeAvgMs=100,afterAvgMs=150,);"},
      {"49 ms more", 100, 149, 100, ""},
      {"ratio below", 200, 299, 100, ""},
      {"ratio at", 200, 300, 100, "change.regressedUrl/1/counts(url=/u,beforeAvgMs=200,afterAvgMs=300,);"},
      {"99 requests", 100, 300, 99, ""},
  };
  for (const Case& c : cases) {
    // Equal totals and fewer than 1,000 requests keep the overall rules quiet, while the 100 timed
    // requests mark both periods as having time taken.
    Analysis previous = Period(100, 1, 0, 100, 20), current = Period(100, 1, 0, 100, 20);
    AddEndpoint(previous, "/u", c.beforeMs);
    AddEndpoint(current, "/u", c.afterMs, c.requests);
    EXPECT_EQ(ChangeAdvice(current, previous), c.advice) << c.name;
  }

  // The heaviest slowdown wins: 60 ms more on 100 requests outweighs 50 ms
  // more on as many.
  Analysis previous = Period(100, 1, 0, 100, 20), current = Period(100, 1, 0, 100, 20);
  // The weight is added time over all requests: 50 x 100 = 5,000 ms for /a, 60 x 100 = 6,000 ms
  // for /b.
  AddEndpoint(previous, "/a", 100);
  AddEndpoint(current, "/a", 150);
  AddEndpoint(previous, "/b", 100);
  AddEndpoint(current, "/b", 160);
  EXPECT_EQ(ChangeAdvice(current, previous),
            "change.regressedUrl/1/counts(url=/b,beforeAvgMs=100,afterAvgMs=160,);");

  // Equal weights: the first endpoint of the current table.
  Analysis tiedBefore = Period(100, 1, 0, 100, 20), tiedNow = Period(100, 1, 0, 100, 20);
  for (const char* url : {"/x", "/y", "/z"}) {
    AddEndpoint(tiedBefore, url, 100);
    AddEndpoint(tiedNow, url, 150);
  }
  // The table's own order decides the tie, so the expected URL is read from the table instead of
  // being assumed to be /x.
  const std::string first((*tiedNow.endpoints.begin()).key);
  EXPECT_EQ(ChangeAdvice(tiedNow, tiedBefore),
            "change.regressedUrl/1/counts(url=" + first + ",beforeAvgMs=100,afterAvgMs=150,);");

  // Without time taken in either period there is nothing to compare.
  Analysis untimed = Period(100, 1);
  // The endpoint has timings but the period's totals have none. Against previous, /a goes from 100
  // to 150 ms and would qualify, so it is the period's count that rules the comparison out.
  AddEndpoint(untimed, "/a", 150);
  EXPECT_EQ(ChangeAdvice(untimed, previous), "");
  EXPECT_EQ(ChangeAdvice(current, untimed), "");
}

}  // namespace
}  // namespace tarv
