#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_handler.h"
#include "api/role_state.h"
#include "config/registry.h"
#include "core/json.h"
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
  }
  void TearDown() override {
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
  const std::string cookie = std::string("a=b; tarv-token=") + kKey;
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

TEST_F(RouterTest, ThePageSetsTheCookieOnceAndAcceptsItAfterwards) {
  HttpRequest first = Request("GET", "/");
  first.query["token"] = kKey;
  const HttpResponse page = Route(first);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  ASSERT_EQ(page.headers.size(), 1u);
  EXPECT_EQ(page.headers[0].first, "Set-Cookie");
  EXPECT_EQ(page.headers[0].second,
            std::string("tarv-token=") + kKey + "; Path=/; HttpOnly; SameSite=Strict");

  HttpRequest again = Request("GET", "/index.html");
  again.headers["cookie"] = std::string("tarv-token=") + kKey;
  const HttpResponse second = Route(again);
  EXPECT_EQ(second.status, 200);
  EXPECT_TRUE(second.headers.empty());

  HttpRequest headerOnly = Request("GET", "/");
  headerOnly.headers["x-tarv-token"] = kKey;
  EXPECT_EQ(Route(headerOnly).status, 401);

  serverKey.clear();
  const HttpResponse open = Route(Request("GET", "/"));
  EXPECT_EQ(open.status, 200);
  EXPECT_TRUE(open.headers.empty());
  EXPECT_NE(Route(Request("GET", "/api/hello")).body.find(R"("auth":false)"), std::string::npos);
}

TEST_F(RouterTest, APathComesBackEscaped) {
  const HttpResponse response = Route(Request("GET", "/x</script><img src=\"a\">\xff"));
  EXPECT_EQ(response.body,
            "{\"error\":\"noSuchRoute\",\"detail\":\"/x\\u003c/script\\u003e\\u003cimg "
            "src=\\\"a\\\"\\u003e\xef\xbf\xbd\"}");
}

TEST(CookieToken, TakesTheValueOfTheCookieOfThatNameOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"tarv-token=abc", "abc"},
      {"x=1; tarv-token=abc; y=2", "abc"},
      {"x=1;tarv-token=abc", "abc"},
      {"mytarv-token=no; tarv-token=yes", "yes"},
      {"mytarv-token=no", ""},
      {"tarv-token=", ""},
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
