/*
 * Sends requests through the API in process and checks who is let in, with what, and how refusals
 * are worded; it also tests the session table and the small parsers beneath it. The router tests
 * share process-wide state: the server key, the options and the open sessions, which the fixture
 * sets before each test and clears afterwards. Plain routing checks call Route, while those on
 * frame headers and restored cookies go through ApiHandler. The session table tests build tables
 * of their own with small limits and move a fixed clock forward by hand.
 */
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

// The fixture installs this as the server's key before each of its tests, so a test may replace
// the key without putting it back.
constexpr char kKey[] = "KEYKEYKEYKEYKEYKEYKE";

// The peer is a loopback address unless the test overwrites it. That matters because some routes
// refuse remote callers before they look at the key.
HttpRequest Request(std::string method, std::string path) {
  HttpRequest request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.peer = "127.0.0.1";
  return request;
}

// A body that is not JSON gives an empty word, so a comparison with an expected error fails there
// instead of stopping the test.
std::string ErrorWord(const HttpResponse& response) {
  JsonValue value;
  std::string error;
  if (!ParseJson(response.body, value, error, false)) return "";
  return JsonValue::StringOr(value.Find("error"));
}

// A request that carries a page session: its cookie and its header.
void WithSession(HttpRequest& request, const SessionValues& session) {
  // The unrelated a=b pair in front makes the server find its own cookie among others.
  request.headers["cookie"] = "a=b; " + SessionCookieName() + "=" + session.cookie;
  request.headers["x-tarv-session"] = session.header;
}

// The routes read global options, key, page and job, so each test starts from the same server role
// with a known key. Without the reset, the outcome would depend on which test ran before.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serverOptions = ServerOptions();
    serverOptions.serve = true;
    SetServerKey(kKey);
    // The hello document reports tls as true and adds the thumbprint once this is filled, so a
    // value left by an earlier test would change the expected text.
    serverThumbprint.clear();
    reportPage = std::string(BuiltInReportPage());
    analysisJob = std::make_unique<AnalysisJob>(ScanOptions());
    // Sessions live in one table for the whole process. They are cleared at both ends, so that no
    // test sees a session it did not open.
    PageSessions().Clear();
  }
  void TearDown() override {
    PageSessions().Clear();
    analysisJob.reset();
    SetServerKey("");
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
    // The header field is sent as X-Tarv-Token, query as the token parameter and cookie as the
    // complete Cookie header. An empty field leaves its part out of the request.
    const char* header;
    const char* query;
    const char* cookie;
    int status;
    // When this is empty only the status is compared.
    const char* error;
    // The default lets rows that send no session header leave the last column out.
    const char* session = "";  // X-Tarv-Session
  };
  const SessionValues opened = PageSessions().Open(kKey);
  // A second session for the same key. Its header sent with the first one's cookie must give 401:
  // both belong to the same key, but a known cookie and header have to come from one session.
  const SessionValues other = PageSessions().Open(kKey);
  const std::string cookie = "a=b; " + SessionCookieName() + "=" + opened.cookie;
  // The key itself in the place of a session value. It must not count as one, even when the
  // session header holds the key too.
  const std::string keyAsCookie = SessionCookieName() + "=" + kKey;
  // The rows keep bare pointers into these strings, so opened, other and the cookie strings have
  // to outlive the table.
  const char* header = opened.header.c_str();
  // Each row shows which check answers first. PATCH gets 405 even on hello, and a remote PUT
  // without a key gets 403 remote.off rather than 401, so the method and the remote lock come
  // before the key. Words such as pathRequired, messageRequired and badCode come from the route
  // itself and prove that the request got past the key check. A session opens GET /api/report, but
  // neither a POST to it nor /mcp.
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
      {"GET", "/api/report", "127.0.0.1", "", "", cookie.c_str(), 400, "pathRequired", header},
      {"GET", "/api/report", "127.0.0.1", "", "", cookie.c_str(), 401, "badToken"},
      {"GET", "/api/settings/all", "127.0.0.1", "", "", cookie.c_str(), 401, "badToken"},
      {"GET", "/api/update", "127.0.0.1", "", "", cookie.c_str(), 401, "badToken"},
      {"GET", "/api/report", "127.0.0.1", "", "", cookie.c_str(), 401, "badToken", other.header.c_str()},
      // Any program on the host may set or drop the cookie: it cannot end the session.
      {"GET", "/api/report", "127.0.0.1", "", "", "", 400, "pathRequired", header},
      {"GET", "/api/report", "127.0.0.1", "", "", "tarv-session-0=forged", 400, "pathRequired", header},
      {"GET", "/api/report", "127.0.0.1", "", "", keyAsCookie.c_str(), 401, "badToken", kKey},
      {"GET", "/api/report", "127.0.0.1", "", "", "tarv-session-1=x; a=b", 401, "badToken"},
      {"POST", "/api/report", "127.0.0.1", "", "", cookie.c_str(), 401, "badToken", header},
      {"POST", "/mcp", "127.0.0.1", "", "", cookie.c_str(), 401, "badToken", header},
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
    if (*c.session) request.headers["x-tarv-session"] = c.session;
    const HttpResponse response = Route(request);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.path << " from " << c.peer << " " << c.session;
    if (*c.error) {
      EXPECT_EQ(ErrorWord(response), c.error) << c.method << " " << c.path;
    }
  }
}

// Zero is refused for both numbers, as are 401 days and a limit of 5001. A limit of " 7x" passes,
// so a blank before the digits and a letter after them do not make it a bad limit.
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

// Names are compared exactly, case included, and the first match wins. A header that is absent and
// one with an empty value look the same to the caller.
std::string HeaderOf(const HttpResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "";
}

// The page's data element, or "" when the answer is the shell.
std::string ServerElement(const HttpResponse& page) {
  const size_t at = page.body.find("<script id=\"tarv-server\"");
  // The piece stops just before the closing tag. Were that tag missing, find would give npos and
  // the length would exceed what is left, so substr would return the rest of the body.
  return at == std::string::npos ? "" : page.body.substr(at, page.body.find("</script>", at) - at);
}

// Follows one session through its life. A GET with the key in the query shows the data but sets no
// cookie; a POST of the key as a form sets the cookie and puts the second value in the page. The
// rows then try the two values alone, together and forged, and at the end the server key changes
// under the session.
TEST_F(RouterTest, ThePageTradesThePostedKeyForASessionThatOpensItWithBothValues) {
  HttpRequest first = Request("GET", "/");
  first.query["token"] = kKey;
  const HttpResponse page = ApiHandler(first);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(HeaderOf(page, "Set-Cookie"), "") << "a GET never hands out a session";
  EXPECT_NE(ServerElement(page).find(R"("alerts":)"), std::string::npos);

  HttpRequest trade = Request("POST", "/");
  trade.body = std::string("token=") + kKey;
  const HttpResponse traded = ApiHandler(trade);
  ASSERT_EQ(traded.status, 200);
  EXPECT_EQ(HeaderOf(traded, "X-Frame-Options"), "DENY");
  const std::string setCookie = HeaderOf(traded, "Set-Cookie");
  const std::string prefix = SessionCookieName() + "=";
  // This has to stop the test on failure, because the lines below cut the cookie out by the length
  // of the prefix.
  ASSERT_EQ(setCookie.compare(0, prefix.size(), prefix), 0) << setCookie;
  // The semicolon's position counts from the start of the string, so the prefix length is taken
  // off to get the length of the value.
  const std::string cookie = setCookie.substr(prefix.size(), setCookie.find(';') - prefix.size());
  EXPECT_EQ(cookie.size(), 64u);
  EXPECT_EQ(cookie.find(kKey), std::string::npos);
  // What follows the value must match to the letter. HttpOnly keeps scripts from reading the
  // cookie, and SameSite=Strict keeps browsers from sending it with requests that other sites
  // start.
  EXPECT_EQ(setCookie.substr(prefix.size() + cookie.size()), "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(traded.body.find(kKey), std::string::npos);
  EXPECT_EQ(traded.body.find(cookie), std::string::npos) << "the cookie's value stays in the cookie";
  // The text ends with the opening quote of the JSON string, so the session's header value begins
  // right behind it.
  const std::string element = R"(<script id="tarv-session" type="application/json">")";
  const size_t at = traded.body.find(element);
  ASSERT_NE(at, std::string::npos) << traded.body;
  const std::string header = traded.body.substr(at + element.size(), 64);
  // The quote directly after 64 characters shows that the value has exactly that length and that
  // nothing else is in the element.
  EXPECT_EQ(traded.body.substr(at + element.size() + 64, 10), "\"</script>");
  EXPECT_NE(header, cookie);

  struct Case {
    const char* method;
    std::string body;
    std::string query;
    std::string cookie;
    std::string header;
    int status;
    // Tells whether the data element is expected; a 200 without it is the shell. The check below
    // skips this for POST rows and for refusals.
    bool data;
  };
  // The header value alone brings the data, while the cookie alone brings only the shell, still
  // with 200. A wrong key in the query gives 401 although a valid session comes with it, so a
  // given key is judged before the session. The posted key is read from a form field, also behind
  // another field, but not from a JSON body.
  const Case cases[] = {
      {"GET", "", "", prefix + cookie, header, 200, true},
      {"GET", "", "", prefix + cookie, "", 200, false},
      {"HEAD", "", "", prefix + cookie, cookie, 200, false},
      {"GET", "", "", "", header, 200, true},
      {"GET", "", "", prefix + "forged", header, 200, true},
      {"GET", "", "", "tarv-token=" + std::string(kKey), "", 401, false},
      {"GET", "", "", prefix + kKey, kKey, 401, false},
      {"GET", "", "wrong", prefix + cookie, header, 401, false},
      {"POST", "token=wrong", "", "", "", 401, false},
      {"POST", "a=1&token=" + std::string(kKey), "", "", "", 200, false},
      {"POST", "{\"token\":\"" + std::string(kKey) + "\"}", "", "", "", 401, false},
  };
  for (const Case& c : cases) {
    HttpRequest request = Request(c.method, "/index.html");
    request.body = c.body;
    if (!c.query.empty()) request.query["token"] = c.query;
    if (!c.cookie.empty()) request.headers["cookie"] = c.cookie;
    if (!c.header.empty()) request.headers["x-tarv-session"] = c.header;
    const HttpResponse response = ApiHandler(request);
    const std::string what = std::string(c.method) + " " + c.body + " " + c.cookie + " " + c.header;
    EXPECT_EQ(response.status, c.status) << what;
    // The HEAD row is searched for the report element as well, so ApiHandler must return the full
    // body for HEAD.
    if (c.status == 200 && std::string(c.method) != "POST") {
      EXPECT_EQ(!ServerElement(response).empty(), c.data) << what;
      EXPECT_NE(response.body.find(R"(<script id="tarv-report" type="application/json">null</script>)"),
                std::string::npos)
          << what;
    }
  }

  // The page does not take the key from X-Tarv-Token, although the API routes do.
  HttpRequest headerOnly = Request("GET", "/");
  headerOnly.headers["x-tarv-token"] = kKey;
  EXPECT_EQ(Route(headerOnly).status, 401);

  // A cookie another program set in place of the session's leaves the
  // session working, and the answer gives the session's own cookie back.
  HttpRequest forged = Request("GET", "/api/report");
  forged.headers["cookie"] = prefix + "forged";
  forged.headers["x-tarv-session"] = header;
  const HttpResponse restored = ApiHandler(forged);
  // The route's own complaint about the missing path shows that the forged cookie did not cost the
  // request its access.
  EXPECT_EQ(ErrorWord(restored), "pathRequired");
  EXPECT_EQ(HeaderOf(restored, "Set-Cookie"), SessionCookie(cookie));
  forged.headers["cookie"] = prefix + cookie;
  EXPECT_EQ(HeaderOf(ApiHandler(forged), "Set-Cookie"), "") << "its own cookie stays";

  SetServerKey("ANOTHERKEYANOTHERKEY");
  HttpRequest afterNewKey = Request("GET", "/");
  afterNewKey.headers["cookie"] = prefix + cookie;
  afterNewKey.headers["x-tarv-session"] = header;
  EXPECT_EQ(ServerElement(Route(afterNewKey)), "") << "a session stands for the key it was traded for";

  SetServerKey("");
  const HttpResponse open = Route(Request("GET", "/"));
  EXPECT_EQ(open.status, 200);
  EXPECT_EQ(HeaderOf(open, "Set-Cookie"), "");
  EXPECT_NE(Route(Request("GET", "/api/hello")).body.find(R"("auth":false)"), std::string::npos);
}

// Every HTML answer, and no other, carries the frame headers.
TEST_F(RouterTest, EveryHtmlAnswerForbidsFraming) {
  HttpRequest page = Request("GET", "/");
  page.query["token"] = kKey;
  HttpRequest trade = Request("POST", "/");
  trade.body = std::string("token=") + kKey;
  HttpRequest json = Request("GET", "/api/audit");
  json.headers["x-tarv-token"] = kKey;
  // The two JSON answers differ in that one needs the key and the other does not, so the missing
  // frame headers cannot be put down to the key check.
  const std::pair<HttpRequest, bool> cases[] = {{page, true}, {trade, true}, {json, false},
                                                {Request("GET", "/api/hello"), false}};
  for (const auto& [request, framed] : cases) {
    const HttpResponse response = ApiHandler(request);
    // Both headers forbid framing: browsers that do not know frame-ancestors still obey
    // X-Frame-Options.
    EXPECT_EQ(HeaderOf(response, "Content-Security-Policy"), framed ? "frame-ancestors 'none'" : "")
        << request.method << " " << request.path;
    EXPECT_EQ(HeaderOf(response, "X-Frame-Options"), framed ? "DENY" : "") << request.path;
  }
}

// Another page in the same browser can make it send the cookie with any
// body; a change counts only as JSON from the page's own origin.
TEST_F(RouterTest, EveryChangeOnTheCookieNeedsJsonFromThePagesOwnOrigin) {
  // Each of these routes is tried with each sender below. The list is kept by hand, so a new route
  // that changes something is covered only once it is added here.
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
    // Sends the key in X-Tarv-Token instead of a session. A browser does not add that header by
    // itself, so neither the origin nor the content type counts then.
    bool byKey;
    bool passes;
  };
  // With a session two things must hold. The media type has to be application/json, in any case
  // and with parameters allowed, so application/jsonp fails. The Origin has to be the page's own,
  // or, when there is none, Sec-Fetch-Site has to say same-origin. A request with neither header
  // is refused, and so is the origin "null".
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
  const SessionValues session = PageSessions().Open(kKey);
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
        WithSession(request, session);
      }
      const HttpResponse response = Route(request);
      const std::string what =
          std::string(method) + " " + path + " " + sender.contentType + " from " + sender.origin;
      // A sender that passes only has to get beyond the access checks. The route may still refuse
      // the empty object with a word of its own, so no exact status is expected.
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

// Many system calls end a name at its first NUL byte, so such a path could be checked as one name
// and opened as another. The rows cover the single, list, compare and agent file parameters as
// well as the page itself.
TEST_F(RouterTest, APathHoldingANulByteIsRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"/api/report", "path"},    {"/api/search", "paths"},       {"/api/summary", "path"},
      {"/api/report", "compare"}, {"/api/advice", "comparePaths"}, {"/", "path"},
      {"/api/agent/summary", "file"},
  };
  for (const auto& [path, name] : cases) {
    HttpRequest request = Request("GET", path);
    request.headers["x-tarv-token"] = kKey;
    // The page reads the key from the query and the API routes from the header, so both are sent
    // and one loop serves all rows.
    request.query["token"] = kKey;
    // The byte is appended as a char, because a string literal with a NUL inside would be cut off
    // there when turned into a std::string.
    request.query[name] = std::string("/var/log/u_ex1.log") + '\0' + ".txt";
    const HttpResponse response = Route(request);
    EXPECT_EQ(response.status, 400) << path << "?" << name;
    EXPECT_EQ(ErrorWord(response), "badPath") << path << "?" << name;
  }
}

TEST(SessionTable, IsBoundedAndEndsASessionLeftUnusedForItsIdleTime) {
  platform::SetClockForTesting(1800000000000);
  // Room for three sessions, 600 seconds of idle time and a lifetime of 86400 seconds, which is
  // long enough not to matter in this test.
  SessionTable table(3, 600, 86400);
  const SessionValues first = table.Open("K1");
  const SessionValues second = table.Open("K2");
  ASSERT_EQ(first.cookie.size(), 64u);
  ASSERT_EQ(first.header.size(), 64u);
  EXPECT_NE(first.cookie, first.header);
  EXPECT_NE(first.cookie, second.cookie);
  EXPECT_EQ(table.KeyOf(first.cookie, first.header), "K1");
  EXPECT_EQ(table.KeyOf(second.cookie, second.header), "K2");
  EXPECT_EQ(table.KeyOf(first.cookie, second.header), "") << "two sessions' values";
  EXPECT_EQ(table.KeyOf(first.cookie, ""), "") << "the cookie alone";
  // Receives the session's own cookie value, but only if the request came with a different one; it
  // stays empty when they match.
  std::string own;
  EXPECT_EQ(table.KeyOf(first.cookie, first.header, &own), "K1");
  EXPECT_EQ(own, "") << "its own cookie needs no restoring";
  EXPECT_EQ(table.KeyOf("forged", first.header, &own), "K1") << "a cookie another program set";
  EXPECT_EQ(own, first.cookie);
  EXPECT_EQ(table.KeyOf("", second.header), "K2") << "a cookie another program dropped";
  EXPECT_EQ(table.KeyOf("unknown", "unknown"), "");
  EXPECT_EQ(table.KeyOf("", ""), "");
  EXPECT_TRUE(table.Live(first.cookie));
  // Live looks a session up by its cookie, so the header value finds nothing.
  EXPECT_FALSE(table.Live(first.header));
  EXPECT_FALSE(table.Live(""));

  // Full: the session used longest ago makes room.
  platform::SetClockForTesting(1800000010000);
  // This use at second 10 makes the first session newer than the second, last used at second 0.
  // The third session then fills the table, and the fourth pushes the second one out.
  EXPECT_EQ(table.KeyOf(first.cookie, first.header), "K1");
  const SessionValues third = table.Open("K3");
  const SessionValues fourth = table.Open("K4");
  EXPECT_EQ(table.Size(), 3u);
  EXPECT_EQ(table.KeyOf(second.cookie, second.header), "");
  EXPECT_EQ(table.KeyOf(first.cookie, first.header), "K1");

  // Each use keeps a session; one unused for the idle time has ended, and
  // looking at the cookie alone is no use.
  platform::SetClockForTesting(1800000500000);
  EXPECT_EQ(table.KeyOf(third.cookie, third.header), "K3");
  EXPECT_TRUE(table.Live(fourth.cookie));
  platform::SetClockForTesting(1800000609000);
  EXPECT_EQ(table.KeyOf(first.cookie, first.header), "K1") << "unused for 599 seconds";
  platform::SetClockForTesting(1800000610000);
  EXPECT_FALSE(table.Live(fourth.cookie)) << "unused for 600 seconds";
  EXPECT_EQ(table.KeyOf(fourth.cookie, fourth.header), "");
  platform::SetClockForTesting(1800001100000);
  EXPECT_EQ(table.KeyOf(third.cookie, third.header), "") << "unused since second 500";
  EXPECT_EQ(table.KeyOf(first.cookie, first.header), "K1");
  // The ended sessions no longer count towards the size.
  EXPECT_EQ(table.Size(), 1u);

  // Opening never fails for lack of room: each session beyond the limit takes the place of an
  // older one.
  for (int i = 0; i < 10; ++i) table.Open("K");
  EXPECT_EQ(table.Size(), 3u);
  platform::ResetClock();
}

TEST(SessionTable, EndsASessionAtItsLifetimeHoweverUsedAndWhenItsKeyIsReplaced) {
  platform::SetClockForTesting(1800000000000);
  SessionTable table(8, 600, 3600);
  const SessionValues kept = table.Open("K1");
  const SessionValues other = table.Open("K2");
  // A use every 300 seconds stays well inside the idle time of 600, so only the lifetime can end
  // this session. The last use in the loop is at second 3300, and at 3600 the session is gone
  // although it was idle for just 300 seconds.
  for (int64_t second = 300; second < 3600; second += 300) {
    platform::SetClockForTesting((int64_t{1800000000} + second) * 1000);
    EXPECT_EQ(table.KeyOf(kept.cookie, kept.header), "K1") << second;
  }
  // The sum is taken in 64 bits, because the product with 1000 would overflow an int.
  platform::SetClockForTesting((int64_t{1800000000} + 3600) * 1000);
  EXPECT_EQ(table.KeyOf(kept.cookie, kept.header), "") << "an hour after it was opened";
  const SessionValues again = table.Open("K1");
  const SessionValues more = table.Open("K2");
  // Ends the sessions of this one key; the one just opened for K2 goes on. The session called
  // other is refused below for a different reason: it was not used for the whole hour.
  table.End("K1");
  EXPECT_EQ(table.KeyOf(again.cookie, again.header), "");
  EXPECT_EQ(table.KeyOf(more.cookie, more.header), "K2");
  EXPECT_EQ(table.KeyOf(other.cookie, other.header), "");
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
  // Browsers share cookies between all ports of a host, so the port in the name keeps two servers
  // on one machine from overwriting each other's session.
  EXPECT_EQ(name, "tarv-session-" + std::to_string(ListeningPort()));
  // The name has to match as a whole. A cookie with "my" in front is passed over and the search
  // goes on behind it, one with a 9 added to the name belongs to another port, and a header
  // shorter than the name gives an empty value.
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

// The address is judged by its text. All of 127.x.x.x counts, but the long spelling of ::1 does
// not, nor does an address that has 127 further in.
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
  // The member who appears twice on purpose: the first value must win. A number, a missing member
  // and a document that is no object all give an empty string.
  ASSERT_TRUE(ParseJson(R"({"who":"ann","who":"bob","n":3})", value, error, false));
  EXPECT_EQ(JsonStringMember(value, "who"), "ann");
  EXPECT_EQ(JsonStringMember(value, "n"), "");
  EXPECT_EQ(JsonStringMember(value, "none"), "");
  EXPECT_EQ(JsonStringMember(JsonValue(std::string("who")), "who"), "");
}

}  // namespace
}  // namespace tarv::net
