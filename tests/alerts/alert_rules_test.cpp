/*
 * Runs the alert rules over hand-built minute series, machine contexts and agent entries, with the
 * fixture's kNow or kNowMinute as the current time. A rule appends the keys it could judge to
 * `evaluated` and its hits to `candidates`, and the tests check both, because a key judged without
 * a hit means something else than a key not judged at all. Most tests are tables whose rows sit on
 * either side of a threshold. Message texts are compared whole, so a change of wording, rounding
 * or unit in a rule shows up here.
 */
#include "alerts/alert_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/alerts/alert_fixture.h"

namespace tarv::net::test {
namespace {

// A machine whose minutes carry `requests` and `errors` over `count` minutes
// ending at `last`.
MachineSeries Machine(const std::string& name, int64_t last, int count, uint32_t requests,
                      uint32_t errors = 0) {
  // Keyed by the first minute of the day, so a run that crosses midnight is split over two days.
  // Minute 1441 gives 1441 / 1440 * 1440 = 1440 as its day and 1 as its slot.
  std::map<int64_t, MinuteSeriesCounts> days;
  for (int64_t m = last - count + 1; m <= last; ++m) {
    const int64_t start = m / 1440 * 1440;
    MinuteSeriesCounts& day = days[start];
    day.day = CivilFromDays(m / 1440);
    day.requests[static_cast<size_t>(m - start)] += requests;
    day.errors5xx[static_cast<size_t>(m - start)] += errors;
  }
  MachineSeries machine;
  machine.machine = name;
  // The series holds days in packed form, so packing waits until the counts of a day are complete.
  for (const auto& [start, day] : days) machine.days[start] = PackSeriesDay(day);
  return machine;
}

// Folds an output into one string, so a single comparison covers the number of hits, the severity
// and the text. With no hit or several it returns the count, such as "hits: 0", and never reads a
// candidate that isn't there.
std::string Only(const RuleOutput& out) {
  if (out.candidates.size() != 1) return "hits: " + std::to_string(out.candidates.size());
  return out.candidates[0].severity + ": " + out.candidates[0].text;
}

TEST(NodeErrorRate, JudgesOnlyBusyMachinesBesideOthers) {
  struct Case {
    const char* what;
    uint32_t requestsA, errorsA, requestsB, errorsB;
    int64_t lastMinute;
    size_t judged;
    const char* hit;  // nullptr: no hit
  };
  // The counts are per minute over ten minutes: 10 requests and 1 error make 100 requests with 10
  // errors, so 10.0%. In the third row 20% against 10% is only twice the rate. In the fourth, a
  // has just 40 requests, and b isn't judged either, since no busy machine is left to compare it
  // with.
  const Case cases[] = {
      {"10% against 0%", 10, 1, 10, 0, kNowMinute, 2,
       "warning: a in shop: 10.0% server errors in the last 10 minutes, against 0.0% on the other machines "
       "(10 of "
       "100 requests)."},
      {"under 5%", 10, 0, 10, 0, kNowMinute, 2, nullptr},
      {"not three times the others", 10, 2, 10, 1, kNowMinute, 2, nullptr},
      {"too few requests on a", 4, 4, 10, 0, kNowMinute, 0, nullptr},
      {"site quiet for 31 minutes", 10, 5, 10, 0, kNowMinute - 31, 0, nullptr},
  };
  for (const Case& c : cases) {
    std::map<std::string, MachineSeries> machines{
        {"a", Machine("a", c.lastMinute, 10, c.requestsA, c.errorsA)},
        {"b", Machine("b", c.lastMinute, 10, c.requestsB, c.errorsB)}};
    RuleOutput out;
    NodeErrorRateRule("shop", machines, kNowMinute, out);
    EXPECT_EQ(out.evaluated.size(), c.judged) << c.what;
    EXPECT_EQ(Only(out), c.hit ? c.hit : "hits: 0") << c.what;
  }
  // A site on one machine has nothing to compare with, so even a rate of 100% is not judged.
  RuleOutput alone;
  NodeErrorRateRule("shop", {{"a", Machine("a", kNowMinute, 10, 100, 100)}}, kNowMinute, alone);
  EXPECT_TRUE(alone.evaluated.empty());
}

TEST(LoggingStopped, HitsAQuietMachineThatWasBusy) {
  struct Case {
    int64_t gap;
    uint32_t perMinute;
    bool silentAgent;
    size_t judged;
    bool hit;
  };
  // The gap hits from 15 up to 1440 minutes, both included; 14 and 1441 are judged without a hit.
  // One request per minute before the gap is too little to hit, two are enough. A silent agent
  // leaves the key unjudged, as the missing lines may then come from the agent and not from the
  // site.
  const Case cases[] = {{15, 2, false, 1, true},    {14, 5, false, 1, false}, {1440, 5, false, 1, true},
                        {1441, 5, false, 1, false}, {20, 1, false, 1, false}, {20, 5, true, 0, false}};
  for (const Case& c : cases) {
    RuleOutput out;
    // The series says WEB1 and the agent entry web1: the row with a silent agent passes only if
    // the two names are matched without regard to case.
    LoggingStoppedRule("shop", Machine("WEB1", kNowMinute - c.gap, 60, c.perMinute),
                       {{"web1", 0, c.silentAgent, ""}}, kNowMinute, out);
    EXPECT_EQ(out.evaluated.size(), c.judged) << c.gap;
    EXPECT_EQ(out.candidates.size(), c.hit ? 1u : 0u) << c.gap;
  }
  RuleOutput out;
  LoggingStoppedRule("shop", Machine("web1", kNowMinute - 20, 60, 3), {}, kNowMinute, out);
  EXPECT_EQ(Only(out),
            "warning: web1 in shop has written no requests for 20 minutes, while the hour before had "
            "3.0 per minute.");
  // The same gap that hits for shop is not even judged for the site HTTPERR.
  RuleOutput httpErr;
  LoggingStoppedRule("HTTPERR", Machine("web1", kNowMinute - 20, 60, 3), {}, kNowMinute, httpErr);
  EXPECT_TRUE(httpErr.evaluated.empty());
}

TEST(HttpErrQueue, CountsRejectionsOfTheLastTenMinutes) {
  MachineSeries machine = Machine("web1", kNowMinute, 1, 1);
  // `quiet` serves two calls: shop without any rejection adds no key, so the one key counted
  // afterwards comes from the HTTPERR call.
  RuleOutput quiet;
  HttpErrQueueRule("shop", machine, kNowMinute, quiet);
  EXPECT_TRUE(quiet.evaluated.empty());
  HttpErrQueueRule("HTTPERR", machine, kNowMinute, quiet);
  EXPECT_EQ(quiet.evaluated.size(), 1u);
  // A packed day can't be edited in place, so it is unpacked, changed and packed again. The
  // machine has a single minute and so a single day, which makes begin() the right one.
  MinuteSeriesCounts day = UnpackSeriesDay(machine.days.begin()->second);
  const size_t m = static_cast<size_t>(kNowMinute % 1440);
  // Both ends of the window count: 6 at m - 10 and 4 at m make the 10 of the message, while the
  // 100 at m - 11 must not show up. The subtraction is unsigned, so kNowMinute has to lie at least
  // 11 minutes after midnight.
  day.refused503[m - 10] = 6;
  day.abandoned[m] = 4;
  day.refused503[m - 11] = 100;  // outside the window
  machine.days.begin()->second = PackSeriesDay(day);
  RuleOutput out;
  HttpErrQueueRule("shop", machine, kNowMinute, out);
  EXPECT_EQ(Only(out),
            "warning: HTTP.sys on web1 refused 10 requests in the last 10 minutes (6 service "
            "unavailable, 4 abandoned by the app pool).");
}

TEST(SecurityRules, JudgeOnlyTheRiseSinceThePreviousCheck) {
  // Carries the totals from one call to the next, so the calls below depend on their order.
  std::map<std::string, SecurityTotals> previous;
  MachineSeries machine = Machine("web1", kNowMinute, 1, 1);
  machine.attackRequests = 500;
  machine.cardRequests = 3;
  RuleOutput first;
  SecurityRules("shop", machine, previous, first);
  // The first call has no earlier totals and only records them. Otherwise the 500 requests already
  // in the store would be announced as new.
  EXPECT_TRUE(first.evaluated.empty());
  // A rise of 99 stays just below the limit of 100. Both rules are judged all the same, which lets
  // an open alert move towards resolved.
  machine.attackRequests = 599;
  RuleOutput second;
  SecurityRules("shop", machine, previous, second);
  EXPECT_EQ(second.evaluated.size(), 2u);
  EXPECT_TRUE(second.candidates.empty());
  // Measured from 599, not from the first 500: the 100 in the text proves that each check moves
  // the baseline. The card total goes from 3 to 5, and two such requests are already critical.
  machine.attackRequests = 699;
  machine.cardRequests = 5;
  RuleOutput third;
  SecurityRules("shop", machine, previous, third);
  ASSERT_EQ(third.candidates.size(), 2u);
  EXPECT_EQ(third.candidates[0].text,
            "100 requests with attack patterns on shop (web1) since the previous check.");
  EXPECT_EQ(third.candidates[1].severity, "critical");
  EXPECT_EQ(third.candidates[1].text, "2 new requests with a card number in the URL on shop (web1).");
  // The total falls from 699 to 0. A plain unsigned difference would wrap to a huge rise, so a
  // fall has to count as no rise.
  machine.attackRequests = 0;  // a summary left the store
  RuleOutput fourth;
  SecurityRules("shop", machine, previous, fourth);
  EXPECT_TRUE(fourth.candidates.empty());
}

TEST(JudgeByMachine, OpenAlertsOfAReadContextOrAGoneMachineAreJudged) {
  struct Case {
    const char* rule;
    const char* subject;
    const char* state;
    bool judged;
  };
  // Rules fed by a machine's context are judged once that context was read, even if the pool or
  // disk is no longer listed. The other machine rules are judged only when the machine is absent
  // from `present`. Resolved alerts are left alone, and so is the p95 alert, whose subject is a
  // site and not a machine.
  const Case cases[] = {
      {"apppool.failure", "web1/OrphanPool", "firing", true},  // web1's context was read
      {"disk.logVolume", "WEB1/D:", "firing", true},
      {"certificate.expiring", "web2/*:443:", "firing", false},  // web2 seen, its context not read
      {"node.errorRate", "web2", "firing", false},
      {"node.errorRate", "web3", "firing", true},  // web3 left the cluster
      {"agent.silent", "web4:7788", "firing", false},
      {"agent.silent", "web5:7788", "pending", true},
      {"logging.stopped", "web3", "resolved", false},
      {"performance.p95Regression", "shop", "firing", false},
  };
  std::vector<Alert> alerts;
  for (const Case& c : cases) {
    Alert alert;
    alert.rule = c.rule;
    alert.subject = c.subject;
    alert.state = c.state;
    alerts.push_back(alert);
  }
  RuleOutput out;
  out.contextRead = {"web1"};
  out.present = {"web1", "web2", "web4:7788"};
  JudgeByMachine(alerts, out);
  for (const Case& c : cases) {
    // The alerts above set no site, so their keys have an empty one.
    const bool judged = std::find(out.evaluated.begin(), out.evaluated.end(),
                                  AlertKey(c.rule, "", c.subject)) != out.evaluated.end();
    EXPECT_EQ(judged, c.judged) << c.rule << " " << c.subject;
  }
}

TEST(P95Regression, LearnsFiveDaysThenComparesTheHour) {
  const int64_t la = kNowMinute;
  // Builds a store with `days` earlier days at 100 ms and the current minute at `todayMs`, each
  // with 200 requests.
  auto store = [&](int days, uint64_t todayMs) {
    SeriesCache cache;
    SummarySeries& series = cache["a"];
    series.machine = "web1";
    series.site = "shop";
    // Every call is a day of its own.
    auto add = [&](int64_t minute, uint32_t requests, uint64_t ms) {
      MinuteSeriesCounts day;
      day.day = CivilFromDays(minute / 1440);
      day.requests[static_cast<size_t>(minute % 1440)] = requests;
      std::vector<uint32_t> buckets(1440 * kMinuteBuckets);
      // The histogram is one flat array with kMinuteBuckets cells per minute; all requests of the
      // minute land in the bucket of `ms`.
      buckets[static_cast<size_t>(minute % 1440) * kMinuteBuckets + MinuteBucket(ms)] = requests;
      series.days.push_back(PackSeriesDay(day));
      series.histograms.push_back({day.day, PackedMinutes::Pack(buckets.data(), kMinuteBuckets)});
    };
    // Oldest day first, and 30 minutes before the current time of day, so the history falls into
    // the hour that is compared.
    for (int d = days; d >= 1; --d) add(la - 1440 * d - 30, 200, 100);
    add(la, 200, todayMs);
    return cache;
  };
  struct Case {
    int days;
    uint64_t todayMs;
    const char* result;
  };
  // With three earlier days even 5000 ms against 100 ms is not judged. The result says 3 although
  // the store holds four days, so the current day doesn't count as learned. From five days on, 150
  // ms passes and 700 ms is a warning.
  const Case cases[] = {
      {3, 5000, "learning 3"},
      {5, 150, "judged, hits: 0"},
      {5, 700, "judged, warning"},
      {7, 5000, "judged, critical"},
  };
  for (const Case& c : cases) {
    const SeriesCache cache = store(c.days, c.todayMs);
    SiteIndex sites;
    SiteHistogramIndex histograms;
    BuildSiteIndexes(cache, sites, histograms);
    std::map<std::string, uint32_t> learning;
    RuleOutput out;
    P95RegressionRule("shop", sites, histograms, kNowMinute, learning, out);
    // contains() comes first because operator[] would insert the site with a zero.
    std::string result = learning.contains("shop") ? "learning " + std::to_string(learning["shop"]) : "";
    if (!out.evaluated.empty())
      result = "judged, " + (out.candidates.empty() ? std::string("hits: 0") : out.candidates[0].severity);
    EXPECT_EQ(result, c.result) << c.days << " " << c.todayMs;
  }
}

ContextEvent Event(int64_t time, const char* kind, const char* pool) {
  ContextEvent event;
  event.time = time;
  event.kind = kind;
  event.appPool = pool;
  return event;
}

// blog and wiki run in one pool that is spelled "shared" and "Shared", so the rules have to match
// pool names without regard to case.
MachineContext Context() {
  MachineContext context;
  context.machine = "web1";
  context.sites = {{"shop", "ShopPool"}, {"blog", "shared"}, {"wiki", "Shared"}};
  return context;
}

TEST(AppPoolFailure, GroupsRecentFailuresByPool) {
  MachineContext context = Context();
  // For shared only the last appError counts: a recycle is no failure, and 901 seconds is just
  // outside the 15 minutes (900 seconds). shoppool has three failures of two kinds, and the text
  // names each kind once.
  context.events = {
      Event(kNow - 60, "workerTerminated", "shoppool"), Event(kNow - 30, "rapidFail", "shoppool"),
      Event(kNow - 20, "workerTerminated", "shoppool"), Event(kNow - 10, "recycle", "shared"),
      Event(kNow - 901, "appError", "shared"),          Event(kNow - 5, "appError", "shared")};
  RuleOutput out;
  AppPoolFailureRule(context, kNow, out);
  ASSERT_EQ(out.candidates.size(), 2u);
  EXPECT_EQ(out.candidates[0].subject, "web1/shared");
  // Two sites use the pool, so the alert belongs to neither: its site is empty and its link leads
  // to the agents instead of a site's page.
  EXPECT_EQ(out.candidates[0].site, "");
  EXPECT_EQ(
      out.candidates[0].text,
      "1 worker process failure(s) of app pool shared on web1 (site blog, wiki) in the last 15 minutes: "
      "appError.");
  EXPECT_EQ(out.candidates[0].link, "/api/agents");
  EXPECT_EQ(out.candidates[1].severity, "critical");
  EXPECT_EQ(
      out.candidates[1].text,
      "3 worker process failure(s) of app pool shoppool on web1 (site shop) in the last 15 minutes: "
      "workerTerminated, rapidFail. Rapid-fail protection stopped the app pool, so the site answers 503.");
  EXPECT_EQ(out.candidates[1].link, "/?site=shop#an-overview-serverEvents");
  // The order counts, and duplicates stay: first the pools of the context's sites, then a key with
  // an empty pool name, then the pools with failures as the events spell them.
  const std::vector<std::string> judged{
      "apppool.failure|shop|web1/ShopPool", "apppool.failure||web1/shared",
      "apppool.failure||web1/Shared",       "apppool.failure||web1/",
      "apppool.failure||web1/shared",       "apppool.failure|shop|web1/shoppool"};
  EXPECT_EQ(out.evaluated, judged);
}

TEST(CertificateExpiring, WarnsAtThirtyDaysAndIsCriticalAtSeven) {
  struct Case {
    int64_t notAfter;
    const char* error;
    const char* result;
  };
  // The limits are inclusive: exactly 30 days warns and exactly 7 is critical. The last row has no
  // expiry date, and the store error must win, or the 0 would read as a certificate that expired
  // in 1970.
  const Case cases[] = {
      {kNow + 31 * 86400, "", "hits: 0"},
      {kNow + 30 * 86400, "",
       "warning: The certificate for *:443:shop on web1 (CN=shop) expires in 30 day(s), on 2027-02-14."},
      {kNow + 7 * 86400, "",
       "critical: The certificate for *:443:shop on web1 (CN=shop) expires in 7 day(s), on "
       "2027-01-22."},
      {kNow - 86400, "",
       "critical: The certificate for *:443:shop on web1 (CN=shop) expired 1 day(s) ago, on 2027-01-14."},
      {0, "notInStore",
       "critical: The certificate for *:443:shop on web1 (thumbprint AB12) is not in the certificate store: "
       "HTTPS "
       "on that binding fails."},
  };
  for (const Case& c : cases) {
    MachineContext context = Context();
    context.certificates = {{"*:443:shop", {"shop"}, "AB12", "CN=shop", c.notAfter, c.error}};
    RuleOutput out;
    CertificateExpiringRule(context, kNow, out);
    // The key is judged in each row, also without a hit, so that a renewed certificate can resolve
    // its alert.
    EXPECT_EQ(out.evaluated, std::vector<std::string>{"certificate.expiring|shop|web1/*:443:shop"});
    EXPECT_EQ(Only(out), c.result);
  }
}

TEST(DiskLogVolume, WarnsBelowTenPercentOrFiveGiB) {
  constexpr uint64_t GiB = 1073741824ULL;
  struct Case {
    uint64_t freeBytes, totalBytes;
    const char* result;
  };
  // Either limit is enough: 6 of 100 GiB is above 5 GiB but only 6%, while 4 of 10 GiB is 40% but
  // below 5 GiB.
  const Case cases[] = {
      {20 * GiB, 100 * GiB, "hits: 0"},
      {6 * GiB, 100 * GiB,
       "warning: The volume D:\\logs on web1 has 6.0 GB free (6.0%). When it is full, the web server can no longer write its "
       "logs."},
      {2 * GiB, 100 * GiB,
       "critical: The volume D:\\logs on web1 has 2.0 GB free (2.0%). When it is full, the web server can no longer write its "
       "logs."},
      {4 * GiB, 10 * GiB,
       "warning: The volume D:\\logs on web1 has 4.0 GB free (40.0%). When it is full, the web server can no longer write its "
       "logs."},
  };
  for (const Case& c : cases) {
    MachineContext context = Context();
    // E: has a total size of zero, so no share can be computed; the check of `evaluated` shows
    // that it is not judged.
    context.disks = {{"D:\\logs", c.freeBytes, c.totalBytes}, {"E:", 0, 0}};
    RuleOutput out;
    DiskLogVolumeRule(context, out);
    EXPECT_EQ(out.evaluated, std::vector<std::string>{"disk.logVolume||web1/D:\\logs"});
    EXPECT_EQ(Only(out), c.result);
  }
}

TEST(AgentSilent, NamesTheAgentAndHowLongItWasQuiet) {
  struct Case {
    AgentSeen agent;
    const char* result;
  };
  // 600 seconds become 10 minutes. A last contact of 0 means never, and without an address the
  // text falls back to the machine name. An agent that isn't silent is still judged.
  const Case cases[] = {
      {{"web1", kNow - 600, true, "10.0.0.5:7788"},
       "warning: The agent on 10.0.0.5:7788 (web1) has not been heard for 10 minutes."},
      {{"web1", 0, true, ""}, "warning: The agent on web1 has never answered."},
      {{"web1", kNow - 60, false, ""}, "hits: 0"},
  };
  for (const Case& c : cases) {
    RuleOutput out;
    AgentSilentRule(c.agent, kNow, out);
    EXPECT_EQ(out.evaluated.size(), 1u);
    EXPECT_EQ(Only(out), c.result);
  }
  RuleOutput never;
  AgentSilentRule({"", 0, true, "10.0.0.9"}, kNow, never);
  // An agent that was never heard has no length of silence, so the value is -1 rather than a span
  // counted from 1970.
  EXPECT_EQ(never.candidates[0].values[0].number, -1);
  EXPECT_EQ(never.candidates[0].values[1].text, "");
}

TEST(AlertLinks, EncodeTheSite) {
  // The site is encoded byte by byte in UTF-8, so ä becomes %C3%A4, and the slash is encoded too.
  // Without a section the link has no # at all.
  EXPECT_EQ(AlertLink("my site/ä", "x"), "/?site=my%20site%2F%C3%A4#x");
  EXPECT_EQ(AlertLink("shop", ""), "/?site=shop");
  EXPECT_EQ(FormatPercent(0.12345), "12.3");
}

}  // namespace
}  // namespace tarv::net::test
