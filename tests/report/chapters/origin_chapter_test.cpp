/*
 * Checks the JSON that the origin chapter writes about where requests come from: referring hosts,
 * search and social services, landing pages, steps between pages, broken links and campaigns. Each
 * chapter test collects made-up requests in Records, finishes them into an analysis, hands that to
 * a ChapterBuild and compares the written text. Options such as top or masked must be set on the
 * build before Origin runs. Much hangs on which hosts count as the site's own, because that
 * decides whether a referred request is an internal step or a visit from outside.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hash.h"
#include "report/chapters/origin/origin_analyses.h"
#include "tests/report/chapters/chapter_fixture.h"

namespace tarv {
namespace {

using test::ChapterBuild;
using test::Records;

test::Chapter Origin(ChapterBuild& b) { return b.Write("origin", WriteOriginChapter); }

// Visitors from search engines, another site and the site's own pages.
void AddVisits(Records& r, const std::string& host) {
  r.Add({.stem = "/cart", .referer = "https://bob@www.example.org:9443/shop", .host = host}, 3);
  r.Add({.stem = "/p", .referer = "https://www.google.com/search?q=x", .host = host}, 2);
  r.Add({.stem = "/p", .referer = "https://www.bing.com/", .host = host}, 2);
  r.Add({.stem = "/p", .referer = "https://news.example.net/a", .host = host});
  // The two 404 lines differ only in who links to them: another site here, the site itself below.
  // Only the first is a broken inbound link once the own hosts are known.
  r.Add({.status = 404, .stem = "/gone", .referer = "https://news.example.net/a", .host = host});
  r.Add({.status = 404, .stem = "/old", .referer = "https://www.example.org/", .host = host});
  r.Add({.stem = "/p", .host = host});
}

TEST(OriginChapter, OwnHostsFromCsHostSeparateInternalStepsFromVisitors) {
  Records r;
  // Capitals, "www." and a port in cs-host; the referrer adds a user part and
  // another port to the same name.
  AddVisits(r, "WWW.Example.ORG:8080");
  ChapterBuild b(r.Finished());
  const test::Chapter c = Origin(b);
  // Shares are of the 10 requests with a referrer, not of all 11, so 3 requests are 0.3. Hosts
  // with equal requests follow in name order.
  EXPECT_EQ(c.Of("referrers"),
            R"({"status":"ok","withReferrer":10,"withoutReferrer":1,"ownHostsMethod":"cs-host",)"
            R"("ownHosts":["example.org"],"items":[)"
            R"({"host":"bob@www.example.org:9443","requests":3,"share":0.3,"kind":"own","toStatic":0},)"
            R"({"host":"news.example.net","requests":2,"share":0.2,"kind":"other","toStatic":0},)"
            R"({"host":"www.bing.com","requests":2,"share":0.2,"kind":"search","name":"bing","toStatic":0},)"
            R"({"host":"www.google.com","requests":2,"share":0.2,"kind":"search","name":"google","toStatic":0},)"
            R"({"host":"www.example.org","requests":1,"share":0.1,"kind":"own","toStatic":0}]})");
  EXPECT_EQ(c.Of("searchEngines"),
            R"({"status":"ok","search":[{"name":"bing","requests":2,"share":0.2},)"
            R"({"name":"google","requests":2,"share":0.2}],"social":[],"ai":[]})");
  // Only referrers from outside count: 2 + 2 + 1 = 5 for /p. The request without a referrer is
  // left out, and so are /cart and /old, reached from the own host.
  EXPECT_EQ(c.Of("landingPages"),
            R"({"status":"ok","basis":"externalReferrer","items":[{"url":"/p","requests":5},)"
            R"({"url":"/gone","requests":1}]})");
  // The number of steps counts the different pairs of source and target, six here, whoever the
  // source is. The items keep only the two pairs that start on an own host.
  EXPECT_EQ(c.Of("navigation"),
            R"({"status":"ok","steps":6,"items":[{"from":"bob@www.example.org:9443/shop","to":"/cart","requests":3},)"
            R"({"from":"www.example.org/","to":"/old","requests":1}]})");
  EXPECT_EQ(c.Of("brokenInboundLinks"),
            R"({"status":"ok","items":[{"from":"news.example.net/a","to":"/gone","requests":1}]})");
}

TEST(OriginChapter, WithoutOwnHostsEveryStepComesFromOutside) {
  Records r;
  AddVisits(r, "");
  ChapterBuild b(r.Finished());
  const test::Chapter c = Origin(b);
  const JsonValue& referrers = c.At("referrers");
  EXPECT_EQ(referrers.Find("ownHostsMethod")->text, "none");
  EXPECT_EQ(JsonToText(*referrers.Find("ownHosts")), "[]");
  for (const JsonValue& item : referrers.Find("items")->items) {
    EXPECT_NE(item.Find("kind")->text, "own") << JsonToText(item);
  }
  // The six pairs are still counted, but none starts on an own host, so the list is empty and
  // /cart and /old move to the landing pages.
  EXPECT_EQ(c.Of("navigation"), R"({"status":"ok","steps":6,"items":[]})");
  EXPECT_EQ(c.Of("landingPages"),
            R"({"status":"ok","basis":"externalReferrer","items":[{"url":"/p","requests":5},)"
            R"({"url":"/cart","requests":3},{"url":"/gone","requests":1},{"url":"/old","requests":1}]})");
  EXPECT_EQ(c.Of("brokenInboundLinks"),
            R"({"status":"ok","items":[{"from":"news.example.net/a","to":"/gone","requests":1},)"
            R"({"from":"www.example.org/","to":"/old","requests":1}]})");
}

// A host that often refers to static files is probably embedding them as part of the site, so it
// is taken as own even when cs-host does not name it. Hosts found this way follow those from
// cs-host, and the method names both sources.
TEST(OriginChapter, AHostSendingStaticReferralsIsOwn) {
  struct Case {
    std::string csHost;
    const char* method;
    const char* ownHosts;
  };
  const Case cases[] = {{"", "staticReferrals", R"(["assets.example.net"])"},
                        {"shop.example", "cs-host+staticReferrals", R"(["shop.example","assets.example.net"])"}};
  for (const Case& c : cases) {
    // 2 % of the referred lines, 30 % of them for static files.
    Records r;
    r.Add({.stem = "/p", .referer = "https://news.example.net/", .host = c.csHost}, 980);
    r.Add({.stem = "/img/a.png", .referer = "https://assets.example.net/x", .host = c.csHost}, 6);
    r.Add({.stem = "/p", .referer = "https://assets.example.net/x", .host = c.csHost}, 14);
    ChapterBuild b(r.Finished());
    const test::Chapter chapter = Origin(b);
    const JsonValue& referrers = chapter.At("referrers");
    EXPECT_EQ(referrers.Find("ownHostsMethod")->text, c.method);
    EXPECT_EQ(JsonToText(*referrers.Find("ownHosts")), c.ownHosts);
    // Second in the list behind the 980 requests of the news site; 20 of 1000 is the share of
    // 0.02.
    EXPECT_EQ(JsonToText(referrers.Find("items")->items.at(1)),
              R"({"host":"assets.example.net","requests":20,"share":0.02,"kind":"own","toStatic":6})");
  }
}

// A key without a separator is all source and has no target. The host is the source up to its
// first slash.
TEST(OriginChapter, StepsSplitAtTheirSeparator) {
  struct Case {
    std::string key;
    const char *from, *to, *host;
  };
  // A hex escape takes in every hex digit that follows, so \x1f is safe before a slash but would
  // swallow a letter such as "a".
  const Case cases[] = {
      {"example.org/a/b\x1f/c", "example.org/a/b", "/c", "example.org"},
      {"example.org", "example.org", "", "example.org"},
      {"example.org/x\x1f", "example.org/x", "", "example.org"},
      {"\x1f/c", "", "/c", ""},
  };
  for (const Case& c : cases) {
    const NavigationStep step = SplitStep(c.key);
    EXPECT_EQ(step.from, c.from);
    EXPECT_EQ(step.to, c.to);
    EXPECT_EQ(step.host, c.host);
  }
}

TEST(OriginChapter, CampaignsSearchEnginesAndSocialSites) {
  Records r;
  r.Add({.stem = "/p", .query = "utm_source=mail&utm_campaign=spring"}, 2);
  r.Add({.stem = "/p", .query = "utm_source=feed"});
  for (const char* host : {"duckduckgo.com", "www.bing.com", "www.google.com", "www.ecosia.org"}) {
    r.Add({.stem = "/p", .referer = std::string("https://") + host + "/"});
  }
  // Both t.co and x.com count as the service x: 2 + 1 = 3, the same as reddit.
  r.Add({.stem = "/p", .referer = "https://t.co/abc"}, 2);
  r.Add({.stem = "/p", .referer = "https://x.com/home"});
  r.Add({.stem = "/p", .referer = "https://www.reddit.com/r/a"}, 3);
  const Analysis& a = r.Finished();
  // A campaign key without "=", as a summary may carry one.
  r.analysis.campaigns.FindOrAdd(HashBytes("utm_bare"), "utm_bare") = 1;
  ChapterBuild b(a);
  b.options.top = 2;
  const test::Chapter c = Origin(b);
  // One request counts once for each of its campaign parameters, so mail and spring have 2 each
  // and fill the top of 2.
  EXPECT_EQ(c.Of("campaigns"),
            R"({"status":"ok","items":[{"parameter":"utm_campaign","value":"spring","requests":2},)"
            R"({"parameter":"utm_source","value":"mail","requests":2}]})");
  // Every service is written, whatever the top; equal requests in name order.
  EXPECT_EQ(c.Of("searchEngines"),
            R"({"status":"ok","search":[{"name":"bing","requests":1,"share":0.1},)"
            R"({"name":"duckduckgo","requests":1,"share":0.1},{"name":"ecosia","requests":1,"share":0.1},)"
            R"({"name":"google","requests":1,"share":0.1}],"social":[{"name":"reddit","requests":3,"share":0.3},)"
            R"({"name":"x","requests":3,"share":0.3}],"ai":[]})");

  ChapterBuild all(a);
  all.options.top = 10;
  const test::Chapter chapter = Origin(all);
  const JsonValue& campaigns = *chapter.At("campaigns").Find("items");
  // With room for more, the bare key comes third: it ties with the feed source at 1 request and
  // sorts before it by name. Its value is written as empty text.
  EXPECT_EQ(JsonToText(campaigns.items.at(2)), R"({"parameter":"utm_bare","value":"","requests":1})");
}

TEST(OriginChapter, WithoutReferrersOnlyCampaignsAreComputed) {
  Records r;
  r.Add({.stem = "/p", .query = "utm_source=mail", .host = "example.org"});
  // The referrer column is declared but no line fills it, which is why the reason is an empty
  // field.
  ChapterBuild b(r.Finished(), {"date", "time", "cs-uri-stem", "cs-uri-query", "cs-host", "cs(Referer)"});
  const test::Chapter c = Origin(b);
  for (const char* id : {"referrers", "searchEngines", "landingPages", "navigation", "brokenInboundLinks"}) {
    EXPECT_EQ(c.Of(id), R"j({"status":"skipped","reason":"fieldEmpty","field":"cs(Referer)"})j") << id;
  }
  EXPECT_EQ(c.Of("campaigns"),
            R"({"status":"ok","items":[{"parameter":"utm_source","value":"mail","requests":1}]})");
}

TEST(OriginChapter, NothingIsMasked) {
  Records r;
  AddVisits(r, "www.example.org");
  r.Add({.stem = "/p", .query = "utm_source=203.0.113.9", .clientIp = "203.0.113.9", .userName = "alice"});
  std::string texts[2];
  for (const bool masked : {false, true}) {
    ChapterBuild b(r.Finished());
    b.options.masked = masked;
    // The flag serves as the index: false fills texts[0], true fills texts[1].
    texts[masked] = JsonToText(Origin(b).analyses);
  }
  EXPECT_EQ(texts[0], texts[1]);
  // Equal texts alone would also pass if both runs hid the user part, so its presence is checked
  // as well.
  EXPECT_NE(texts[1].find("bob@www.example.org:9443"), std::string::npos);
}

}  // namespace
}  // namespace tarv
