/*
 * Checks how a request is described for a record: AuditAction decides whether it is recorded at
 * all and gives its action, target and detail, while DescribeCaller names who sent it from the key
 * or session it carries. Both are run over tables of requests and expected texts. The caller test
 * first needs a server key, agent keys and an open page session in place, which are shared state,
 * and it clears the sessions and the server key when its table is done.
 */
#include "api/audit_action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/page_sessions.h"
#include "api/role_state.h"
#include "config/keys.h"

namespace tarv::net {
namespace {

HttpRequest Request(std::string method, std::string path,
                    std::vector<std::pair<std::string, std::string>> query, std::string body = "") {
  HttpRequest request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.body = std::move(body);
  for (auto& [name, value] : query) request.query[name] = value;
  return request;
}

TEST(AuditAction, ClassifiesByPathAndMethod) {
  struct Case {
    HttpRequest request;
    bool audited;
    const char* what;
    const char* target;
    const char* detail;
  };
  // Path and method decide together: a GET of /api/reports is not recorded but a PUT is, and
  // /api/remote is "remote" for a GET and "remoteChanged" for a POST. For changed settings the
  // detail holds the names from the body and not their values; a body that is not JSON is still
  // recorded, with an empty detail.
  const Case cases[] = {
      {Request("GET", "/api/report", {{"site", "shop"}}), true, "report", "shop", "report"},
      {Request("GET", "/api/advice", {{"path", "/var/log"}}), true, "report", "/var/log", "advice"},
      {Request("GET", "/api/search", {{"site", "shop"}, {"query", "status:5xx"}}), true, "search", "shop",
       "status:5xx"},
      {Request("GET", "/api/summary", {{"path", "/l"}, {"file", "f"}}), true, "export", "/l", "f"},
      {Request("PUT", "/api/settings/all", {}, R"({"tls":"on","agent.interval":"60"})"), true,
       "settingsChanged", "", "tls agent.interval"},
      {Request("PUT", "/api/settings/all", {}, "not json"), true, "settingsChanged", "", ""},
      {Request("GET", "/api/settings/all", {}), true, "settings", "", ""},
      {Request("POST", "/api/settings/try", {}, R"({"name":"alerts.webhook","value":"x"})"), true,
       "settingsTried", "alerts.webhook", ""},
      {Request("GET", "/api/reports", {}), false, "", "", ""},
      {Request("PUT", "/api/reports", {}), true, "reportsChanged", "", ""},
      {Request("POST", "/api/remote", {{"agent", "web01"}, {"path", "/api/setup"}}), true, "remoteChanged",
       "web01", "/api/setup"},
      {Request("GET", "/api/remote", {{"agent", "web01"}, {"path", "/api/setup"}}), true, "remote", "web01",
       "/api/setup"},
      {Request("POST", "/api/certificate", {}), true, "certificateRenewed", "", ""},
      {Request("GET", "/api/certificate", {}), true, "certificate", "", ""},
      {Request("POST", "/api/review", {{"day", "2026-09-17"}, {"site", "shop"}}), true, "reviewChange",
       "2026-09-17", "shop"},
      {Request("GET", "/", {{"site", "shop"}}), true, "page", "shop", ""},
      {Request("GET", "/api/hello", {}), false, "", "", ""},
      {Request("GET", "/metrics", {}), false, "", "", ""},
      {Request("GET", "/api/explain", {}), false, "", "", ""},
      {Request("GET", "/nowhere", {}), false, "", "", ""},
  };
  for (const Case& c : cases) {
    std::string what;
    std::string target;
    std::string detail;
    EXPECT_EQ(AuditAction(c.request, what, target, detail), c.audited)
        << c.request.method << " " << c.request.path;
    // What the three texts hold for a request that is not recorded is left open here.
    if (!c.audited) continue;
    EXPECT_EQ(what, c.what) << c.request.path;
    EXPECT_EQ(target, c.target) << c.request.path;
    EXPECT_EQ(detail, c.detail) << c.request.path;
  }
}

TEST(DescribeCaller, NamesTheKeyNeverShowsIt) {
  SetServerKey("SERVERKEYSERVERKEY12");
  AgentKey agent{"web01:7788", "AGENTKEYAGENTKEY1234", "", "WEB01"};
  // The server's own entry sits among the agent keys, but its key must not open anything for a
  // caller: the table expects "unknown key" for it.
  AgentKey own{std::string(kServerEntry), "OWNSERVERKEY", "", ""};
  std::string error;
  ASSERT_TRUE(UpsertAgentKey(agent, error)) << error;
  ASSERT_TRUE(UpsertAgentKey(own, error)) << error;
  // A session has two values, one for the cookie and one for the header, and they are not
  // interchangeable: the table sends the cookie's value in the header and expects "unknown key".
  const SessionValues opened = PageSessions().Open("SERVERKEYSERVERKEY12");
  const std::string session = SessionCookieName() + "=" + opened.cookie;
  struct Case {
    const char* header;
    const char* query;
    std::string cookie;
    const char* who;
    // A row with a posted body goes out as a POST, any other as a GET.
    const char* posted = "";
    std::string sessionHeader = "";
    bool audited = true;  // as GET "/"
  };
  // The server key counts the same in the header, in the query or as a posted token, though the
  // posted one is named "page". Inside the session cookie neither the server key nor an agent's
  // key is accepted, because the cookie must hold a session's value.
  const Case cases[] = {
      {"", "", "", "page", "token=SERVERKEYSERVERKEY12"},
      {"", "", "", "unknown key", "token=wrong"},
      {"SERVERKEYSERVERKEY12", "", "", "server key"},
      {"", "SERVERKEYSERVERKEY12", "", "server key"},
      {"", "", session, "page", "", opened.header},
      // The cookie alone opens the page's shell only, which is not recorded;
      // on any other path it is refused as a stranger's.
      {"", "", session, "unknown key", "", "", false},
      {"", "", session, "unknown key", "", opened.cookie, false},
      // A cookie another program dropped leaves the session the page's.
      {"", "", "", "page", "", opened.header},
      {"", "", SessionCookieName() + "=SERVERKEYSERVERKEY12", "unknown key"},
      {"", "", SessionCookieName() + "=AGENTKEYAGENTKEY1234", "unknown key"},
      {"AGENTKEYAGENTKEY1234", "", "", "agent WEB01"},
      {"OWNSERVERKEY", "", "", "unknown key"},
      {"wrong", "", "", "unknown key"},
      {"", "", "", "unknown key"},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    request.method = *c.posted ? "POST" : "GET";
    request.path = "/";
    request.body = c.posted;
    if (*c.header) request.headers["x-tarv-token"] = c.header;
    if (*c.query) request.query["token"] = c.query;
    if (!c.cookie.empty()) request.headers["cookie"] = c.cookie;
    if (!c.sessionHeader.empty()) request.headers["x-tarv-session"] = c.sessionHeader;
    const std::string what = std::string(c.header) + c.query + c.cookie + " " + c.sessionHeader;
    EXPECT_EQ(DescribeCaller(request), c.who) << what;
    std::string action;
    std::string target;
    std::string detail;
    EXPECT_EQ(AuditAction(request, action, target, detail), c.audited) << what;
  }
  // Sessions and the server key would otherwise stay set for later tests. The empty key is also
  // needed by the last check: a request that carries nothing is "unknown key" while a server key
  // is set and "no key required" once it is empty.
  PageSessions().Clear();
  SetServerKey("");
  EXPECT_EQ(DescribeCaller(HttpRequest()), "no key required");
}

}  // namespace
}  // namespace tarv::net
