#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_handler.h"
#include "api/page_sessions.h"
#include "api/role_state.h"
#include "config/registry.h"
#include "core/json.h"
#include "net/http_server.h"
#include "platform/clock.h"
#include "report/service/report_page.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

constexpr char kKey[] = "KEYKEYKEYKEYKEYKEYKE";

HttpRequest Request(std::string method, std::string path) {
  HttpRequest request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.peer = "127.0.0.1";
  return request;
}

std::string ErrorWord(const HttpResponse& response) {
  JsonValue value;
  std::string error;
  if (!ParseJson(response.body, value, error, false)) return "";
  return JsonValue::StringOr(value.Find("error"));
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serverOptions = ServerOptions();
    serverOptions.serve = true;
    serverKey = kKey;
    serverThumbprint.clear();
    reportPage = std::string(BuiltInReportPage());
    analysisJob = std::make_unique<AnalysisJob>(ScanOptions());
    PageSessions().Clear();
  }
  void TearDown() override {
    PageSessions().Clear();
    analysisJob.reset();
    serverKey.clear();
    serverOptions = ServerOptions();
  }
};

TEST_F(RouterTest, HelloIsTheSameDocumentForEveryMethodAndNeedsNoKey) {
  for (const char* method : {"GET", "HEAD", "POST", "PUT"}) {
    const HttpResponse response = Route(Request(method, "/api/hello"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"tool":"Tarv","version":"1.7.3","auth":true,"role":"server","tls":false})");
  }
  serverOptions.agent = true;
  serverThumbprint = "AB12";
  EXPECT_EQ(Route(Request("GET", "/api/hello")).body,
            R"({"tool":"Tarv","version":"1.7.3","auth":true,"role":"agent","tls":true,"thumbprint":"AB12"})");
}

// The order of the checks and the key rules, one request per row.
TEST_F(RouterTest, MethodLockKeyAndRoleChecksAnswerInOrder) {
  struct Case {
    const char* method;
    const char* path;
    const char* peer;
    const char* header;
    const char* query;
    const char* cookie;
    int status;
    const char* error;
  };
  const std::string cookie = "a=b; " + SessionCookieName() + "=" + PageSessions().Open(kKey);
  const std::string keyAsCookie = SessionCookieName() + "=" + kKey;
  const Case cases[] = {
      {"PATCH", "/api/hello", "127.0.0.1", "", "", "", 405, "methodNotAllowed"},
      {"get", "/api/report", "127.0.0.1", "", "", "", 405, "methodNotAllowed"},
      {"PUT", "/api/settings/all", "10.0.0.5", "", "", "", 403, "remote.off"},
      {"POST", "/api/certificate", "10.0.0.5", kKey, "", "", 403, "remote.off"},
      {"PUT", "/api/settings/all", "127.0.0.5", "", "", "", 401, "badToken"},
      {"POST", "/api/settings/all", "10.0.0.5", kKey, "", "", 200, ""},
      {"GET", "/api/report", "127.0.0.1", "", "", "", 401, "badToken"},
      {"GET", "/api/report", "127.0.0.1", "wrong", "", cookie.c_str(), 401, "badToken"},
      {"GET", "/api/report", "127.0.0.1", "", kKey, "", 400, "pathRequired"},
      {"GET", "/api/report", "127.0.0.1", "", "", cookie.c_str(), 400, "pathRequired"},
      {"GET", "/api/report", "127.0.0.1", "", "", keyAsCookie.c_str(), 401, "badToken"},
      {"GET", "/api/report", "127.0.0.1", "", "", "tarv-session-1=x; a=b", 401, "badToken"},
      {"POST", "/api/report", "127.0.0.1", "", "", cookie.c_str(), 401, "badToken"},
      {"POST", "/mcp", "127.0.0.1", "", "", cookie.c_str(), 401, "badToken"},
      {"POST", "/mcp", "127.0.0.1", kKey, "", "", 400, "messageRequired"},
      {"GET", "/api/ingest", "127.0.0.1", "agentkey", "", "", 401, "badToken"},
      {"GET", "/api/agent/status", "127.0.0.1", kKey, "", "", 404, "noSuchRoute"},
      {"GET", "/api/quit", "127.0.0.1", kKey, "", "", 405, "methodNotAllowed"},
      {"POST", "/api/quit", "10.0.0.5", kKey, "", "", 404, "noSuchRoute"},
      {"GET", "/api/audit", "127.0.0.1", kKey, "", "", 200, ""},
      {"GET", "/api/logformat", "127.0.0.1", kKey, "", "", 405, "methodNotAllowed"},
      {"GET", "/nothing", "127.0.0.1", "", "", "", 404, "noSuchRoute"},
      {"GET", "/api/reviews", "127.0.0.1", kKey, "", "", 200, ""},
      {"GET", "/api/explain", "127.0.0.1", kKey, "", "", 400, "badCode"},
  };
  for (const Case& c : cases) {
    HttpRequest request = Request(c.method, c.path);
    request.peer = c.peer;
    if (*c.header) request.headers["x-tarv-token"] = c.header;
    if (*c.query) request.query["token"] = c.query;
    if (*c.cookie) request.headers["cookie"] = c.cookie;
    const HttpResponse response = Route(request);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.path << " from " << c.peer;
    if (*c.error) {
      EXPECT_EQ(ErrorWord(response), c.error) << c.method << " " << c.path;
    }
  }
}

TEST_F(RouterTest, ReviewsAndAuditCheckTheirNumbers) {
  struct Case {
    const char* path;
    const char* name;
    const char* value;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"/api/reviews", "days", "401", 400, "badDays"}, {"/api/reviews", "days", "0", 400, "badDays"},
      {"/api/reviews", "days", "abc", 400, "badDays"}, {"/api/audit", "limit", "5001", 400, "badLimit"},
      {"/api/audit", "limit", "0", 400, "badLimit"},   {"/api/audit", "limit", " 7x", 200, ""},
  };
  for (const Case& c : cases) {
    HttpRequest request = Request("GET", c.path);
    request.headers["x-tarv-token"] = kKey;
    request.query[c.name] = c.value;
    const HttpResponse response = Route(request);
    EXPECT_EQ(response.status, c.status) << c.path << "?" << c.name << "=" << c.value;
    if (*c.error) {
      EXPECT_EQ(ErrorWord(response), c.error);
    }
  }
}

std::string HeaderOf(const HttpResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "";
}

TEST_F(RouterTest, ThePageTradesThePostedKeyForASessionWhoseCookieOpensItAfterwards) {
  HttpRequest first = Request("GET", "/");
  first.query["token"] = kKey;
  const HttpResponse page = Route(first);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(HeaderOf(page, "Set-Cookie"), "") << "a GET never hands out a session";
  EXPECT_EQ(HeaderOf(page, "Content-Security-Policy"), "frame-ancestors 'none'");
  EXPECT_EQ(HeaderOf(page, "X-Frame-Options"), "DENY");

  HttpRequest trade = Request("POST", "/");
  trade.body = std::string("token=") + kKey;
  const HttpResponse traded = Route(trade);
  ASSERT_EQ(traded.status, 200);
  EXPECT_EQ(HeaderOf(traded, "X-Frame-Options"), "DENY");
  const std::string setCookie = HeaderOf(traded, "Set-Cookie");
  const std::string prefix = SessionCookieName() + "=";
  ASSERT_EQ(setCookie.compare(0, prefix.size(), prefix), 0) << setCookie;
  const std::string session = setCookie.substr(prefix.size(), setCookie.find(';') - prefix.size());
  EXPECT_EQ(session.size(), 64u);
  EXPECT_EQ(session.find(kKey), std::string::npos);
  EXPECT_EQ(setCookie.substr(prefix.size() + session.size()), "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(traded.body.find(kKey), std::string::npos);

  struct Case {
    const char* method;
    std::string body;
    std::string query;
    std::string cookie;
    int status;
  };
  const Case cases[] = {
      {"GET", "", "", prefix + session, 200},
      {"GET", "", "", "tarv-token=" + std::string(kKey), 401},
      {"GET", "", "", prefix + kKey, 401},
      {"GET", "", "wrong", prefix + session, 401},
      {"POST", "token=wrong", "", "", 401},
      {"POST", "a=1&token=" + std::string(kKey), "", "", 200},
      {"POST", "{\"token\":\"" + std::string(kKey) + "\"}", "", "", 401},
  };
  for (const Case& c : cases) {
    HttpRequest request = Request(c.method, "/index.html");
    request.body = c.body;
    if (!c.query.empty()) request.query["token"] = c.query;
    if (!c.cookie.empty()) request.headers["cookie"] = c.cookie;
    EXPECT_EQ(Route(request).status, c.status) << c.method << " " << c.body << " " << c.cookie;
  }

  HttpRequest headerOnly = Request("GET", "/");
  headerOnly.headers["x-tarv-token"] = kKey;
  EXPECT_EQ(Route(headerOnly).status, 401);

  serverKey = "ANOTHERKEYANOTHERKEY";
  HttpRequest afterNewKey = Request("GET", "/");
  afterNewKey.headers["cookie"] = prefix + session;
  EXPECT_EQ(Route(afterNewKey).status, 401) << "a session stands for the key it was traded for";

  serverKey.clear();
  const HttpResponse open = Route(Request("GET", "/"));
  EXPECT_EQ(open.status, 200);
  EXPECT_EQ(HeaderOf(open, "Set-Cookie"), "");
  EXPECT_NE(Route(Request("GET", "/api/hello")).body.find(R"("auth":false)"), std::string::npos);
}

// Another page in the same browser can make it send the cookie with any
// body; a change counts only as JSON from the page's own origin.
TEST_F(RouterTest, EveryChangeOnTheCookieNeedsJsonFromThePagesOwnOrigin) {
  const std::pair<const char*, const char*> writes[] = {
      {"POST", "/api/review"},       {"PUT", "/api/settings/all"}, {"POST", "/api/settings/try"},
      {"PUT", "/api/reports"},       {"POST", "/api/reports/run"}, {"PUT", "/api/ninja"},
      {"POST", "/api/ninja/check"},  {"PUT", "/api/ssh"},          {"POST", "/api/ssh/check"},
      {"POST", "/api/logformat"},    {"POST", "/api/certificate"}, {"POST", "/api/pair/keys"},
      {"POST", "/api/services"},     {"POST", "/api/setup"},       {"POST", "/api/quit"},
      {"POST", "/api/remote"},       {"PUT", "/api/remote"},
  };
  struct Sender {
    const char* contentType;
    const char* origin;
    const char* fetchSite;
    bool byKey;
    bool passes;
  };
  const Sender senders[] = {
      {"text/plain", "http://127.0.0.1:9999", "", false, false},
      {"application/x-www-form-urlencoded", "http://127.0.0.1:7668", "", false, false},
      {"application/json", "http://127.0.0.1:9999", "", false, false},
      {"application/json", "null", "", false, false},
      {"application/json", "", "", false, false},
      {"application/json", "", "same-site", false, false},
      {"application/jsonp", "http://127.0.0.1:7668", "", false, false},
      {"application/json", "http://127.0.0.1:7668", "", false, true},
      {"Application/JSON; charset=utf-8", "http://127.0.0.1:7668", "", false, true},
      {"application/json", "", "same-origin", false, true},
      {"text/plain", "http://127.0.0.1:9999", "", true, true},
  };
  const std::string cookie = SessionCookieName() + "=" + PageSessions().Open(kKey);
  for (const auto& [method, path] : writes) {
    for (const Sender& sender : senders) {
      HttpRequest request = Request(method, path);
      request.body = "{}";
      request.headers["host"] = "127.0.0.1:7668";
      request.headers["content-type"] = sender.contentType;
      if (*sender.origin) request.headers["origin"] = sender.origin;
      if (*sender.fetchSite) request.headers["sec-fetch-site"] = sender.fetchSite;
      if (sender.byKey) {
        request.headers["x-tarv-token"] = kKey;
      } else {
        request.headers["cookie"] = cookie;
      }
      const HttpResponse response = Route(request);
      const std::string what =
          std::string(method) + " " + path + " " + sender.contentType + " from " + sender.origin;
      if (sender.passes) {
        EXPECT_NE(ErrorWord(response), "crossSite") << what;
        EXPECT_NE(response.status, 401) << what;
      } else {
        EXPECT_EQ(response.status, 403) << what;
        EXPECT_EQ(ErrorWord(response), "crossSite") << what;
      }
    }
  }
}

TEST_F(RouterTest, APathHoldingANulByteIsRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"/api/report", "path"},    {"/api/search", "paths"},       {"/api/summary", "path"},
      {"/api/report", "compare"}, {"/api/advice", "comparePaths"}, {"/", "path"},
      {"/api/agent/summary", "file"},
  };
  for (const auto& [path, name] : cases) {
    HttpRequest request = Request("GET", path);
    request.headers["x-tarv-token"] = kKey;
    request.query["token"] = kKey;
    request.query[name] = std::string("/var/log/u_ex1.log") + '\0' + ".txt";
    const HttpResponse response = Route(request);
    EXPECT_EQ(response.status, 400) << path << "?" << name;
    EXPECT_EQ(ErrorWord(response), "badPath") << path << "?" << name;
  }
}

TEST(SessionTable, IsBoundedAndEndsASessionLeftUnusedForItsIdleTime) {
  platform::SetClockForTesting(1800000000000);
  SessionTable table(3, 600);
  const std::string first = table.Open("K1");
  const std::string second = table.Open("K2");
  ASSERT_EQ(first.size(), 64u);
  EXPECT_NE(first, second);
  EXPECT_EQ(table.KeyOf(first), "K1");
  EXPECT_EQ(table.KeyOf(second), "K2");
  EXPECT_EQ(table.KeyOf("unknown"), "");
  EXPECT_EQ(table.KeyOf(""), "");

  // Full: the session used longest ago makes room.
  platform::SetClockForTesting(1800000010000);
  EXPECT_EQ(table.KeyOf(first), "K1");
  const std::string third = table.Open("K3");
  const std::string fourth = table.Open("K4");
  EXPECT_EQ(table.Size(), 3u);
  EXPECT_EQ(table.KeyOf(second), "");
  EXPECT_EQ(table.KeyOf(first), "K1");

  // Each use keeps a session; one unused for the idle time has ended.
  platform::SetClockForTesting(1800000500000);
  EXPECT_EQ(table.KeyOf(third), "K3");
  platform::SetClockForTesting(1800000609000);
  EXPECT_EQ(table.KeyOf(first), "K1") << "unused for 599 seconds";
  platform::SetClockForTesting(1800000610000);
  EXPECT_EQ(table.KeyOf(fourth), "") << "unused for 600 seconds";
  platform::SetClockForTesting(1800001100000);
  EXPECT_EQ(table.KeyOf(third), "") << "unused since second 500";
  EXPECT_EQ(table.KeyOf(first), "K1");
  EXPECT_EQ(table.Size(), 1u);

  for (int i = 0; i < 10; ++i) table.Open("K");
  EXPECT_EQ(table.Size(), 3u);
  platform::ResetClock();
}

TEST_F(RouterTest, APathComesBackEscaped) {
  const HttpResponse response = Route(Request("GET", "/x</script><img src=\"a\">\xff"));
  EXPECT_EQ(response.body,
            "{\"error\":\"noSuchRoute\",\"detail\":\"/x\\u003c/script\\u003e\\u003cimg "
            "src=\\\"a\\\"\\u003e\xef\xbf\xbd\"}");
}

TEST(CookieToken, TakesTheValueOfThisPortsCookieOnly) {
  const std::string name = SessionCookieName();
  EXPECT_EQ(name, "tarv-session-" + std::to_string(ListeningPort()));
  const std::pair<std::string, const char*> cases[] = {
      {name + "=abc", "abc"},
      {"x=1; " + name + "=abc; y=2", "abc"},
      {"x=1;" + name + "=abc", "abc"},
      {"my" + name + "=no; " + name + "=yes", "yes"},
      {"my" + name + "=no", ""},
      {name + "=", ""},
      {name + "9=other; tarv-token=abc", ""},
      {"short", ""},
  };
  for (const auto& [header, expected] : cases) {
    HttpRequest request;
    request.headers["cookie"] = header;
    EXPECT_EQ(CookieToken(request), expected) << header;
  }
}

TEST(IsLoopback, KnowsTheThreeForms) {
  EXPECT_TRUE(IsLoopback("127.0.0.1"));
  EXPECT_TRUE(IsLoopback("127.9.8.7"));
  EXPECT_TRUE(IsLoopback("::1"));
  EXPECT_TRUE(IsLoopback("::ffff:127.0.0.1"));
  EXPECT_FALSE(IsLoopback("0:0:0:0:0:0:0:1"));
  EXPECT_FALSE(IsLoopback("10.127.0.1"));
  EXPECT_FALSE(IsLoopback(""));
}

TEST(JsonStringMember, ReadsOnlyAStringOfTheFirstMember) {
  JsonValue value;
  std::string error;
  ASSERT_TRUE(ParseJson(R"({"who":"ann","who":"bob","n":3})", value, error, false));
  EXPECT_EQ(JsonStringMember(value, "who"), "ann");
  EXPECT_EQ(JsonStringMember(value, "n"), "");
  EXPECT_EQ(JsonStringMember(value, "none"), "");
  EXPECT_EQ(JsonStringMember(JsonValue(std::string("who")), "who"), "");
}

}  // namespace
}  // namespace tarv::net
