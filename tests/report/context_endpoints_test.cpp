/*
 * Builds small analyses from hand-made records and checks what preparing a report context derives
 * from them: totals per application, static and aborted requests, large text responses and the
 * site's own referrer hosts. A test adds its records, finishes the analysis and hands it to
 * Prepared, which runs the preparation at once, so later records would not be seen. The Records
 * object has to outlive the Prepared one, whose input holds a pointer to the analysis.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/report/context_fixture.h"

namespace tarv {
namespace {

using test::Prepared;
using test::Records;
using test::RecordFields;

// An application is the first path segment when another segment follows it, and "/" otherwise,
// which gives /shop, /, /css and /api here. The /shop time is 2 x 10 + 30 = 50 ms over three
// requests but two distinct endpoints.
TEST(PrepareEndpoints, ApplicationsStaticTotalsAndAborts) {
  Records r;
  r.Add({.status = 500, .timeTaken = 10, .stem = "/shop/cart"}, 2);
  r.Add({.timeTaken = 30, .stem = "/shop/pay"});
  r.Add({.stem = "/index.html"});
  r.Add({.stem = "/"});
  r.Add({.stem = "nolead/x"});
  r.Add({.status = 304, .timeTaken = 4, .stem = "/css/site.css"}, 3);
  // Both Win32 codes, 64 and 1236, count as aborted; of the two requests only the one of 1500 ms
  // is also slow.
  r.Add({.win32 = 64, .timeTaken = 1500, .stem = "/api/slow"});
  r.Add({.win32 = 1236, .timeTaken = 20, .stem = "/api/slow"});
  Prepared p(r.Finished());
  const ReportContext& ctx = p.ctx;
  ASSERT_EQ(ctx.applications.size(), 4u);
  const ApplicationStats& shop = ctx.applications.at("/shop");
  EXPECT_EQ(shop.requests, 3u);
  EXPECT_EQ(shop.serverErrors, 2u);
  EXPECT_EQ(shop.timeTakenSum, 50u);
  EXPECT_EQ(shop.timeTakenCount, 3u);
  EXPECT_EQ(shop.endpoints, 2u);
  EXPECT_EQ(ctx.applications.at("/").endpoints, 3u);  // /index.html, / and nolead/x
  EXPECT_EQ(ctx.applications.at("/css").requests, 3u);
  EXPECT_EQ(ctx.staticRequests, 3u);
  EXPECT_EQ(ctx.staticNotModified, 3u);
  EXPECT_EQ(ctx.staticTimeTakenSum, 12u);
  EXPECT_EQ(ctx.staticTimeTakenCount, 3u);
  EXPECT_EQ(ctx.aborted, 2u);
  EXPECT_EQ(ctx.abortedSlow, 1u);
}

// Slow requests come from the response-time histogram, whose first bucket at
// or above one second starts at 1,008 ms; aborted slow ones use the same edge,
// so they are never more than the slow requests.
TEST(PrepareEndpoints, SlowAbortsUseTheSlowRequestEdge) {
  Records r;
  // 999, 1000 and 1007 ms stay below the 1,008 ms edge, so two of the five aborts are slow. The
  // 2000 ms request below was not aborted and raises only the slow total, to three.
  for (int64_t ms : {999, 1000, 1007, 1008, 1500}) r.Add({.win32 = 64, .timeTaken = ms, .stem = "/api/slow"});
  r.Add({.timeTaken = 2000, .stem = "/api/fast"});
  Prepared p(r.Finished());
  EXPECT_EQ(p.ctx.slowRequests, 3u);
  EXPECT_EQ(p.ctx.abortedSlow, 2u);
  EXPECT_EQ(p.ctx.aborted, 5u);
}

TEST(PrepareEndpoints, LargeTextResponsesNeedTenFullAnswers) {
  Records r;
  // 10 requests, 2 of them 304: 8 full answers, too few.
  r.Add({.status = 304, .bytesSent = 0, .stem = "/a.css"}, 2);
  r.Add({.bytesSent = 100000, .stem = "/a.css"}, 8);
  // 12 requests, 2 of them 304, 1,200,000 bytes: 120,000 a full answer.
  r.Add({.status = 304, .bytesSent = 0, .stem = "/b.css"}, 2);
  r.Add({.bytesSent = 120000, .stem = "/b.css"}, 10);
  // Larger on average, listed first.
  r.Add({.bytesSent = 300000, .stem = "/data.JSON"}, 10);
  // Not a text type, or under 100,000 bytes.
  r.Add({.bytesSent = 900000, .stem = "/big.jpg"}, 10);
  // One byte under the limit on average, with enough full answers, so size alone keeps it out.
  r.Add({.bytesSent = 99999, .stem = "/c.js"}, 10);
  Prepared p(r.Finished());
  std::vector<std::string> paths;
  for (const LargeResponseRow& row : p.ctx.largeResponses) paths.emplace_back(row.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/data.JSON", "/b.css"}));

  // Without a byte count there is no average to judge, so even 20 requests give no row.
  Records unsized;
  unsized.Add({.stem = "/b.css"}, 20);
  Prepared q(unsized.Finished());
  EXPECT_TRUE(q.ctx.largeResponses.empty());
}

TEST(NormalizeHost, DropsUserPortCaseAndWww) {
  EXPECT_EQ(NormalizeHost("WWW.Example.COM:8080"), "example.com");
  EXPECT_EQ(NormalizeHost("user:pw@www.example.com:443"), "example.com");
  EXPECT_EQ(NormalizeHost("[::1]:8080"), "[::1]:8080");
  EXPECT_EQ(NormalizeHost("wwwx.example.com"), "wwwx.example.com");
  EXPECT_EQ(NormalizeHost(""), "");
}

TEST(PrepareReferrers, OwnHostsFromHostHeader) {
  Records r;
  r.Add({.host = "Example.com"});
  r.Add({.host = "www.example.com:443"});
  r.Add({.host = "EXAMPLE.COM"});
  // The referrer row keeps the host as it was written, with user, case and port; only the
  // comparison with the own hosts uses the normalized form.
  r.Add({.stem = "/page", .referer = "https://me@www.Example.com:8443/start", .host = "example.com"});
  r.Add({.stem = "/page", .referer = "https://www.google.com/search?q=x"});
  Prepared p(r.Finished());
  const ReportContext& ctx = p.ctx;
  EXPECT_EQ(ctx.ownHosts, (std::vector<std::string>{"example.com"}));
  EXPECT_STREQ(ctx.ownHostsSource, "cs-host");
  EXPECT_EQ(ctx.referrerLines, 2u);
  ASSERT_EQ(ctx.referrers.size(), 2u);
  for (const ReferrerRow& row : ctx.referrers) {
    EXPECT_EQ(row.ownHost, row.host == "me@www.Example.com:8443") << row.host;
    if (!row.ownHost) {
      EXPECT_EQ(row.cls.kind, ReferrerKind::Search);
    }
  }
  EXPECT_TRUE(IsOwnHost(ctx, "WWW.EXAMPLE.COM"));
  EXPECT_FALSE(IsOwnHost(ctx, "example.org"));
  // The host is the own one exactly where its normalized form is.
  for (std::string_view text : {"example.com", "u:p@Www.Example.Com:80", "www.www.example.com", "wwwexample.com",
                                "example.co", "example.comx", "ww.example.com", "[example.com]", "www.", ""}) {
    // Compares with NormalizeHost instead of fixed answers, so that the two functions cannot drift
    // apart on near misses such as a doubled prefix, a missing dot or one letter more or less.
    EXPECT_EQ(IsOwnHost(ctx, text), NormalizeHost(text) == "example.com") << text;
  }
}

// A referrer host of kind "other" that referred `requests` requests, of which
// `toStatic` were static files, among `total` requests with a referrer.
std::string StaticReferrals(int requests, int toStatic, int total) {
  // No record has a host field, so own hosts can come from the static referrals alone. The result
  // is each own host followed by ";" and then the source, so "none" also shows that the list is
  // empty.
  Records r;
  RecordFields page{.stem = "/page", .referer = "http://cdn-origin.test/x"};
  r.Add(page, requests - toStatic);
  RecordFields image{.stem = "/img/a.png", .referer = "http://cdn-origin.test/x"};
  r.Add(image, toStatic);
  r.Add({.stem = "/page", .referer = "http://elsewhere.test/"}, total - requests);
  Prepared p(r.Finished());
  std::string own;
  for (const std::string& host : p.ctx.ownHosts) own += host + ";";
  return own + p.ctx.ownHostsSource;
}

TEST(PrepareReferrers, StaticReferralsMakeOwnHosts) {
  // Passes both thresholds: 10 x 4 is at least 30, and 30 x 100 is at least 2,000. Each of the
  // next two cases fails exactly one of them.
  EXPECT_EQ(StaticReferrals(30, 10, 2000), "cdn-origin.test;staticReferrals");
  EXPECT_EQ(StaticReferrals(30, 7, 2000), "none");   // 7 x 4 < 30
  EXPECT_EQ(StaticReferrals(30, 10, 3001), "none");  // 30 x 100 < 3,001
}

TEST(PrepareReferrers, BothSourcesAndNone) {
  Records both;
  both.Add({.host = "example.com"});
  // All four referrals go to a static file and they are all the referrals there are, so this host
  // qualifies next to the one from the header.
  both.Add({.stem = "/a.css", .referer = "http://static.example.net/"}, 4);
  Prepared p(both.Finished());
  EXPECT_EQ(p.ctx.ownHosts, (std::vector<std::string>{"example.com", "static.example.net"}));
  EXPECT_STREQ(p.ctx.ownHostsSource, "cs-host+staticReferrals");
  EXPECT_TRUE(p.ctx.referrers[0].ownHost);

  Records none;
  // This host sends every referral, but none to a static file, so a large share alone does not
  // make it an own host.
  none.Add({.stem = "/page", .referer = "http://elsewhere.test/"}, 3);
  Prepared q(none.Finished());
  EXPECT_STREQ(q.ctx.ownHostsSource, "none");
  EXPECT_FALSE(q.ctx.referrers[0].ownHost);
}

}  // namespace
}  // namespace tarv
