/*
 * Checks how the host of a referrer is sorted into a kind and a short name. A table of hosts with
 * their expected results goes through ClassifyReferrer row by row, and the later tests pin what is
 * stripped from a host before matching, how much of a long host is read, and the words for the
 * kinds. The tests share no state, so they can run in any order.
 */
#include "report/classify/classify_referrer.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv {
namespace {

struct ReferrerCase {
  std::string host;
  ReferrerKind kind;
  // Empty in the rows of kind Other, set in the rest.
  std::string name;
};

// Names match on whole labels at the right place: "notfacebook.com" and
// "facebook.com.evil.example" both contain facebook.com and still give Other. "gemini.google.com"
// has to give Ai although "news.google.de" gives Search, so the assistant must win over the search
// engine whose name it also carries.
TEST(ClassifyReferrer, HostsOfRealReferrers) {
  const ReferrerCase cases[] = {
      // AI assistants.
      {"chatgpt.com", ReferrerKind::Ai, "chatgpt"},
      {"chat.openai.com", ReferrerKind::Ai, "chatgpt"},
      {"www.perplexity.ai", ReferrerKind::Ai, "perplexity"},
      {"claude.ai", ReferrerKind::Ai, "claude"},
      {"copilot.microsoft.com", ReferrerKind::Ai, "copilot"},
      {"gemini.google.com", ReferrerKind::Ai, "gemini"},
      {"you.com", ReferrerKind::Ai, "you"},
      {"www.phind.com", ReferrerKind::Ai, "phind"},
      {"poe.com", ReferrerKind::Ai, "poe"},
      // Search engines.
      {"www.google.com", ReferrerKind::Search, "google"},
      {"www.google.co.uk", ReferrerKind::Search, "google"},
      {"news.google.de", ReferrerKind::Search, "google"},
      {"www.bing.com", ReferrerKind::Search, "bing"},
      {"cn.bing.com", ReferrerKind::Search, "bing"},
      {"duckduckgo.com", ReferrerKind::Search, "duckduckgo"},
      {"r.search.yahoo.com", ReferrerKind::Search, "yahoo"},
      {"uk.yahoo.com", ReferrerKind::Search, "yahoo"},
      {"m.baidu.com", ReferrerKind::Search, "baidu"},
      {"www.ecosia.org", ReferrerKind::Search, "ecosia"},
      {"www.qwant.com", ReferrerKind::Search, "qwant"},
      {"www.startpage.com", ReferrerKind::Search, "startpage"},
      {"search.brave.com", ReferrerKind::Search, "brave"},
      {"m.search.naver.com", ReferrerKind::Search, "naver"},
      {"search.seznam.cz", ReferrerKind::Search, "seznam"},
      {"www.sogou.com", ReferrerKind::Search, "sogou"},
      {"yandex.ru", ReferrerKind::Search, "yandex"},
      {"yandex.com", ReferrerKind::Search, "yandex"},
      {"ya.ru", ReferrerKind::Search, "yandex"},
      {"yandex.com.tr", ReferrerKind::Search, "yandex"},
      // Social networks.
      {"l.facebook.com", ReferrerKind::Social, "facebook"},
      {"m.facebook.com", ReferrerKind::Social, "facebook"},
      {"fb.com", ReferrerKind::Social, "facebook"},
      {"t.co", ReferrerKind::Social, "x"},
      {"twitter.com", ReferrerKind::Social, "x"},
      {"x.com", ReferrerKind::Social, "x"},
      {"www.linkedin.com", ReferrerKind::Social, "linkedin"},
      {"lnkd.in", ReferrerKind::Social, "linkedin"},
      {"out.reddit.com", ReferrerKind::Social, "reddit"},
      {"l.instagram.com", ReferrerKind::Social, "instagram"},
      {"m.youtube.com", ReferrerKind::Social, "youtube"},
      {"www.tiktok.com", ReferrerKind::Social, "tiktok"},
      {"bsky.app", ReferrerKind::Social, "bluesky"},
      {"mastodon.social", ReferrerKind::Social, "mastodon"},
      {"www.threads.com", ReferrerKind::Social, "threads"},
      {"www.pinterest.com", ReferrerKind::Social, "pinterest"},
      {"pinterest.co.uk", ReferrerKind::Social, "pinterest"},
      // Everything else.
      {"", ReferrerKind::Other, ""},
      {"www.example.com", ReferrerKind::Other, ""},
      {"google", ReferrerKind::Other, ""},
      {"notfacebook.com", ReferrerKind::Other, ""},
      {"facebook.com.evil.example", ReferrerKind::Other, ""},
      {"mygoogle.com", ReferrerKind::Other, ""},
      {"[2001:db8::1]:8443", ReferrerKind::Other, ""},
      {"10.0.0.5:8080", ReferrerKind::Other, ""},
  };
  for (const ReferrerCase& c : cases) {
    ReferrerClass result = ClassifyReferrer(c.host);
    // Comparing labels instead of enum values makes a failure print words, and the streamed host
    // tells which row it was.
    EXPECT_STREQ(ReferrerKindLabel(result.kind), ReferrerKindLabel(c.kind)) << c.host;
    EXPECT_EQ(result.name, c.name) << c.host;
  }
}

TEST(ClassifyReferrer, UserPartPortCaseAndWww) {
  // Takes several steps at once: "me:pw@" and ":443" are dropped, case is ignored, and "google" is
  // then found as a whole label with an unknown ending "b" behind it.
  ReferrerClass result = ClassifyReferrer("me:pw@WWW.A.Google.B:443");
  EXPECT_EQ(result.kind, ReferrerKind::Search);
  EXPECT_EQ(result.name, "google");
  EXPECT_EQ(ClassifyReferrer("WWW.Bing.COM:443").name, "bing");
  EXPECT_EQ(ClassifyReferrer("a@b@t.co").name, "x");
  // Only one leading www label is dropped, and only a whole one.
  EXPECT_EQ(ClassifyReferrer("www2.bing.com").name, "bing");
  // Without a dot after it, www is part of the label "wwwbing", which is not "bing".
  EXPECT_EQ(ClassifyReferrer("wwwbing.com").kind, ReferrerKind::Other);
}

TEST(ClassifyReferrer, LooksAtTheFirst256BytesOnly) {
  // The 9 bytes of ".bing.com" after 247 fill the limit exactly. One more byte in front pushes the
  // final 'm' out of reach.
  std::string host = std::string(247, 'a') + ".bing.com";  // 256 bytes
  EXPECT_EQ(ClassifyReferrer(host).name, "bing");
  EXPECT_EQ(ClassifyReferrer("b" + host).kind, ReferrerKind::Other);  // the cut leaves bing.co
}

TEST(ReferrerKindLabel, Words) {
  EXPECT_STREQ(ReferrerKindLabel(ReferrerKind::Search), "search");
  EXPECT_STREQ(ReferrerKindLabel(ReferrerKind::Social), "social");
  EXPECT_STREQ(ReferrerKindLabel(ReferrerKind::Ai), "ai");
  EXPECT_STREQ(ReferrerKindLabel(ReferrerKind::Other), "other");
}

}  // namespace
}  // namespace tarv
