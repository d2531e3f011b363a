/*
 * Turns a request into the words of its audit record and names the kind of key it came with.
 * AuditAction looks the path up in a table of plain cases first, then in a chain of branches for
 * paths that need a target or detail of their own, and returns false for the rest. DescribeCaller
 * compares the key sent with the known ones and returns a description, never the key. ApiHandler
 * calls both after the route has answered, so refused requests can be described too.
 */
#include "api/audit_action.h"

#include <string_view>

#include "api/api_handler.h"
#include "api/body_object.h"
#include "api/page_route.h"
#include "api/page_sessions.h"
#include "api/role_state.h"
#include "api/setup_routes.h"
#include "config/keys.h"
#include "core/json.h"

namespace tarv::net {
namespace {

// The first row with the request's path settles the matter, so a path needs a single row that
// covers its methods.
struct Row {
  std::string_view path;
  std::string_view method;     // empty: any method
  std::string_view what;       // for the method named
  std::string_view otherWhat;  // for any other method; empty: not audited
};

// Rows whose target is the site or the path and whose detail stays empty.
constexpr Row kPlainRows[] = {
    {"/", "", "page", ""},
    {"/index.html", "", "page", ""},
    {"/api/settings", "", "settings", ""},
    {"/api/update", "", "updateCheck", ""},
    {"/api/services", "POST", "serviceChanged", "services"},
    {"/api/certificate", "POST", "certificateRenewed", "certificate"},
    {"/api/pair/keys", "POST", "pairKeyMade", "pairKeys"},
    {"/api/logformat", "", "logFormat", ""},
    {"/api/ssh", "PUT", "sshChanged", "ssh"},
    {"/api/ssh/check", "", "sshChecked", ""},
    {"/api/ninja", "PUT", "ninjaChanged", "ninja"},
    {"/api/ninja/check", "", "ninjaChecked", ""},
    {"/api/reports", "PUT", "reportsChanged", ""},
    {"/api/integrity", "", "integrity", ""},
    {"/api/audit", "", "audit", ""},
    {"/mcp", "", "mcp", ""},
};

}  // namespace

bool AuditAction(const HttpRequest& request, std::string& what, std::string& target, std::string& detail) {
  // A default that the table rows keep and some branches replace. It is set even when false is
  // returned, so callers may use it only on true.
  target = request.Query("site");
  if (target.empty()) target = request.Query("path");
  const std::string& path = request.path;
  const std::string& method = request.method;
  // The page's shell, which a browser's navigation opens on the session's
  // cookie alone, shows nothing; the page's call for its data is recorded.
  const bool page = path == "/" || path == "/index.html";
  // A page request that posts a key is recorded even if its access is Shell.
  if (page && PostedKey(request).empty() && PageAccessOf(request) == PageAccess::Shell) return false;
  for (const Row& row : kPlainRows) {
    if (path != row.path) continue;
    // A GET of /api/services is recorded as services and a POST as serviceChanged, whereas
    // /api/reports is recorded for PUT only.
    if (row.method.empty() || method == row.method) {
      what = row.what;
    } else if (!row.otherWhat.empty()) {
      what = row.otherWhat;
    } else {
      return false;
    }
    return true;
  }
  if (path == "/api/search") {
    what = "search";
    detail = request.Query("query");
  } else if (path == "/api/report" || path == "/api/advice" || path == "/api/inventory" ||
             path == "/api/overview") {
    what = "report";
    // Drops the five characters of /api/, so /api/advice leaves advice.
    detail = path.substr(5);
  } else if (path == "/api/summary" || path == "/api/agent/summary") {
    what = "export";
    detail = request.Query("file");
  } else if (path == "/api/reports/file") {
    what = "reportFile";
    target = request.Query("name");
    detail = request.Query("file");
  } else if (path == "/api/remote") {
    what = method == "GET" || method == "HEAD" ? "remote" : "remoteChanged";
    target = request.Query("agent");
    detail = request.Query("path");
  } else if (path == "/api/setup") {
    what = method == "POST" ? "setupChanged" : "setup";
    target = StoredSetupRole();
  } else if (path == "/api/reports/run") {
    what = "reportMade";
    target = request.Query("name");
  } else if (path == "/api/settings/try") {
    what = "settingsTried";
    JsonValue body;
    if (ParseBodyObject(request.body, body)) {
      for (const JsonMember& member : body.members) {
        // The last string member called name wins. A body that does not parse leaves the default
        // from the query.
        if (member.key == "name" && member.value.kind == JsonKind::String) target = member.value.text;
      }
    }
  } else if (path == "/api/settings/all") {
    JsonValue body;
    if (method != "PUT") {
      what = "settings";
    } else {
      what = "settingsChanged";
      if (ParseBodyObject(request.body, body)) {
        for (const JsonMember& member : body.members) {
          if (!detail.empty()) detail += ' ';
          // Only the member names are recorded, never their values, since a setting's value may be
          // confidential: {"a":1,"b":2} gives "a b".
          detail += member.key;
        }
      }
    }
  } else if (path == "/api/reviews" || path == "/api/review") {
    what = method == "POST" ? "reviewChange" : "review";
    // The day takes the target's place, so the site moves to the detail.
    target = request.Query("day");
    detail = request.Query("site");
  } else {
    return false;
  }
  return true;
}

std::string DescribeCaller(const HttpRequest& request) {
  const std::string serverKey = ServerKey();
  if (serverKey.empty()) return "no key required";
  // Header first, then query, the same order as CheckKey, so the record describes the key that was
  // actually checked.
  std::string token = request.Header("x-tarv-token");
  if (token.empty()) token = request.Query("token");
  if (token.empty()) {
    const bool page = request.path == "/" || request.path == "/index.html";
    // A posted key counts only on the page's own paths; elsewhere a request without a token is
    // judged by its session alone.
    const bool traded = page && SameSecret(PostedKey(request), serverKey);
    return traded || SameSecret(SessionKey(request), serverKey) ? "page" : "unknown key";
  }
  if (SameSecret(token, serverKey)) return "server key";
  for (const AgentKey& agent : ListAgentKeys()) {
    // The kServerEntry item is passed over so that it is never reported as an agent.
    if (agent.address == kServerEntry || !SameSecret(agent.key, token)) continue;
    if (!agent.machine.empty()) return "agent " + agent.machine;
    // Without a machine name the address stands in, and "?" when that is empty too.
    return "agent " + (agent.address.empty() ? std::string("?") : agent.address);
  }
  return "unknown key";
}

}  // namespace tarv::net
