#include "report/texts/english_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/report/service/page_texts.h"

namespace tarv {
namespace {

const JsonValue& Texts() { return test::PageTexts(); }

JsonValue Parse(std::string_view text) {
  JsonValue value;
  std::string error;
  EXPECT_TRUE(ParseJson(text, value, error, false)) << error;
  return value;
}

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

TEST(PageEnglishTexts, EveryTextIsPlainAndFilledOnlyFromItsValues) {
  ASSERT_TRUE(Texts().IsObject());
  size_t advice = 0;
  for (const JsonMember& member : Texts().members) {
    const std::string& key = member.key;
    const std::string& text = member.value.text;
    ASSERT_EQ(member.value.kind, JsonKind::String) << key;
    ASSERT_FALSE(text.empty()) << key;
    if (key.starts_with("adv.")) {
      ++advice;
      EXPECT_EQ(text.back() == '.', !key.ends_with(".title")) << key;
    } else if (key.starts_with("x.") || key.starts_with("httperr.") || key.starts_with("e.category.")) {
      EXPECT_NE(text.back(), '.') << key;
    }
    EXPECT_EQ(text.find('<'), text.find("<name>")) << key;  // no markup
  }
  // 133 advice texts and the singular form of one body.
  EXPECT_EQ(advice, 140u);
  for (const char* missing : {"x.status.418", "x.win32.2147942405", "x.status.404.do"}) {
    EXPECT_EQ(FillTemplate(Texts(), missing, nullptr), "") << missing;
  }
}

}  // namespace
}  // namespace tarv
