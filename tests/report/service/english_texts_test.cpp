/*
 * Renders advice items with the English texts of the built-in page and checks the wording, then
 * checks the table of texts itself. An item carries a code and its values; RenderAdvice picks the
 * texts by that code and fills in the values. The first two tests compare rendered sentences,
 * including singular and plural forms, and the last one walks over every entry for rules of form.
 * All of them read one shared table, so a changed sentence in the page has to be changed in the
 * expectations here too.
 */
#include "report/texts/english_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/report/service/page_texts.h"

namespace tarv {
namespace {

// Hands out the one table that test::PageTexts loads on first use and keeps for the rest of the
// run.
const JsonValue& Texts() { return test::PageTexts(); }

JsonValue Parse(std::string_view text) {
  JsonValue value;
  std::string error;
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be used
  // in a function that returns one.
  EXPECT_TRUE(ParseJson(text, value, error, false)) << error;
  return value;
}

// Compares the whole rendered item, so the order of members counts as well: code and values come
// first as given, then title, body and do. A text the page does not have leaves its member out, as
// the missing body of change.traffic shows. Shares are written as percentages with two decimals,
// so 0.4 becomes 40.00%, while a count such as 812 stays as it is.
TEST(PageEnglishTexts, RendersAdviceFromThePage) {
  const struct {
    const char* item;
    const char* rendered;
  } cases[] = {
      {R"j({"code": "traffic.plainHttp", "values": {"requests": 120, "share": 0.4}})j",
       R"j({"code":"traffic.plainHttp","values":{"requests":120,"share":0.4},"title":"120 requests still arrive over plain HTTP","body":"That is 40.00% of all requests, sent without encryption.","do":"Redirect HTTP to HTTPS and consider HSTS once every page works over HTTPS."})j"},
      {R"j({"code": "change.traffic", "values": {"trafficShareChange": 0.25}})j",
       R"j({"code":"change.traffic","values":{"trafficShareChange":0.25},"title":"Traffic per minute changed by 25.00%","do":"Expected after a campaign or a new release; otherwise check for bots, outages or a changed load balancer."})j"},
      {R"j({"code": "logging.missingTimeTaken", "values": {}})j",
       R"j({"code":"logging.missingTimeTaken","values":{},"title":"The log has no time-taken field","body":"Without it there are no response times, no Apdex and no performance chapter.","do":"Turn on time-taken in IIS Manager › site › Logging › Select Fields."})j"},
      {R"j({"code": "performance.p95High", "values": {"p95Ms": 812}})j",
       R"j({"code":"performance.p95High","values":{"p95Ms":812},"title":"95 out of 100 requests take up to 812 ms","do":"Check the slowest pages and where the time goes; a single URL often sets this number."})j"},
      {R"j({"code": "errors.serverErrorRate", "values": {"errors5xx": 64, "requests": 800, "share": 0.08}})j",
       R"j({"code":"errors.serverErrorRate","values":{"errors5xx":64,"requests":800,"share":0.08},"title":"8.00% of requests got a server error","body":"64 of 800 requests ended in a 5xx status.","do":"Look at the status codes and errors per URL to see which application fails, then at its own log and the web server's error log."})j"},
      // A count of one takes the singular form where a text has one; other counts keep the plural.
      {R"j({"code": "security.secretsInQuery", "values": {"lines": 3, "locations": 1}})j",
       R"j({"code":"security.secretsInQuery","values":{"lines":3,"locations":1},"title":"Passwords or tokens in the query string: 3 requests","body":"Secret values turned up in 1 place of the URLs, where logs, proxies and browsers keep them.","do":"Move secrets into headers or the request body, and change the ones that were logged."})j"},
      {R"j({"code": "security.secretsInQuery", "values": {"lines": 3, "locations": 2}})j",
       R"j({"code":"security.secretsInQuery","values":{"lines":3,"locations":2},"title":"Passwords or tokens in the query string: 3 requests","body":"Secret values turned up in 2 places of the URLs, where logs, proxies and browsers keep them.","do":"Move secrets into headers or the request body, and change the ones that were logged."})j"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonToText(RenderAdvice(Texts(), Parse(c.item))), c.rendered);
}

// Each count of a text takes its own form, whatever the other counts and the
// shares and durations beside them hold.
TEST(PageEnglishTexts, EveryCountTakesItsOwnForm) {
  // Each row mixes counts that need different forms. With badMinutes 7 and longestMinutes 1 the
  // title must say "7 bad minutes" but "1 minute", and a count of 0 takes the plural. In "1 of 2
  // requests" the noun follows requests, not errors5xx. A share of 1 is a percentage, 100.00%, and
  // must not turn any noun into the singular.
  const struct {
    const char* item;
    const char* title;
    const char* body;
  } cases[] = {
      {R"({"code": "overview.badMinutes", "values": {"badMinutes": 1, "longestMinutes": 1, "longestFrom": "t"}})",
       "1 bad minute, the longest stretch 1 minute",
       "In 1 minute many requests failed or were slow; the longest stretch began at t."},
      {R"({"code": "overview.badMinutes", "values": {"badMinutes": 7, "longestMinutes": 1, "longestFrom": "t"}})",
       "7 bad minutes, the longest stretch 1 minute",
       "In 7 minutes many requests failed or were slow; the longest stretch began at t."},
      {R"({"code": "overview.badMinutes", "values": {"badMinutes": 1, "longestMinutes": 0, "longestFrom": "t"}})",
       "1 bad minute, the longest stretch 0 minutes",
       "In 1 minute many requests failed or were slow; the longest stretch began at t."},
      {R"({"code": "errors.serverErrorRate", "values": {"share": 1, "errors5xx": 1, "requests": 1}})",
       "100.00% of requests got a server error", "1 of 1 request ended in a 5xx status."},
      {R"({"code": "errors.serverErrorRate", "values": {"share": 0.5, "errors5xx": 1, "requests": 2}})",
       "50.00% of requests got a server error", "1 of 2 requests ended in a 5xx status."},
      {R"({"code": "errors.oneAgent", "values": {"share": 1, "agent": "a", "requests": 1, "errors5xx": 1}})",
       "100.00% of the server errors come from one caller",
       "The user agent a sent 1 request that caused 1 server error."},
      {R"({"code": "errors.oneAgent", "values": {"share": 0.5, "agent": "a", "requests": 9, "errors5xx": 1}})",
       "50.00% of the server errors come from one caller",
       "The user agent a sent 9 requests that caused 1 server error."},
      {R"({"code": "traffic.unbalancedNodes", "values": {"server": "s", "share": 1, "nodes": 2}})",
       "s handles 100.00% of the traffic across 2 servers", ""},
      {R"({"code": "performance.slowerThanUsual", "values": {"hours": 1, "day": "d", "hour": "05:00", "p95Ms": 3000, "days": 6, "baselineP95Ms": 200}})",
       "1 hour on d was slower than usual; worst 05:00: p95 3000 ms",
       "Over the last 6 days that hour usually had a p95 of 200 ms."},
      {R"({"code": "logging.gaps", "values": {"gaps": 2, "longestMinutes": 1, "longestFrom": "t"}})",
       "2 gaps without any traffic, the longest 1 minute", "The longest gap began at t."},
  };
  for (const auto& c : cases) {
    // Rendered once per row, so that title and body are checked on the same result.
    const JsonValue rendered = RenderAdvice(Texts(), Parse(c.item));
    EXPECT_EQ(JsonValue::StringOr(rendered.Find("title")), c.title) << c.item;
    // An empty expected body stands for an item that renders without body text, as for
    // traffic.unbalancedNodes.
    EXPECT_EQ(JsonValue::StringOr(rendered.Find("body")), c.body) << c.item;
  }
}

// Walks over the loaded table instead of a list of keys, so a text added to the page is checked
// without a change here, except that a new advice text also changes the total expected at the end.
TEST(PageEnglishTexts, EveryTextIsPlainAndFilledOnlyFromItsValues) {
  // Without an object there would be no members, and the loop would pass without checking
  // anything.
  ASSERT_TRUE(Texts().IsObject());
  size_t advice = 0;
  for (const JsonMember& member : Texts().members) {
    const std::string& key = member.key;
    const std::string& text = member.value.text;
    ASSERT_EQ(member.value.kind, JsonKind::String) << key;
    // Must stop the test on an empty text, since the checks below call back() on it, which is
    // undefined for an empty string.
    ASSERT_FALSE(text.empty()) << key;
    if (key.starts_with("adv.")) {
      ++advice;
      // A count's phrase is part of a sentence; a form ends as its text does.
      const bool phrase = text.find("{n}") != std::string::npos;
      // Titles must not end in a full stop, and the other advice texts must. Both sides are
      // booleans: for a key with ".title" the right side is false, so a final stop fails, and for
      // a body it is true, so a missing stop fails. Phrases with {n} are exempt because they are
      // put into the middle of a sentence.
      if (!phrase) {
        EXPECT_EQ(text.back() == '.', key.find(".title") == std::string::npos) << key;
      }
    } else if (key.starts_with("x.") || key.starts_with("httperr.") || key.starts_with("e.category.")) {
      // These explanations are shown as short labels or joined with other text, so they carry no
      // final stop.
      EXPECT_NE(text.back(), '.') << key;
    }
    // The two positions agree when the text has no "<" at all, since both are then npos, or when
    // its first "<" begins the placeholder "<name>". A text with "<b>" at the start gives 0
    // against npos and fails.
    EXPECT_EQ(text.find('<'), text.find("<name>")) << key;  // no markup
  }
  // 133 advice texts, their forms for a count of one and the phrases of the
  // counts that share a text with another count.
  EXPECT_EQ(advice, 191u);
  // A key the table does not hold must give an empty string, not the key itself or an error; no
  // values are needed for that, hence the null pointer.
  for (const char* missing : {"x.status.418", "x.win32.2147942405", "x.status.404.do"}) {
    EXPECT_EQ(FillTemplate(Texts(), missing, nullptr), "") << missing;
  }
}

}  // namespace
}  // namespace tarv
