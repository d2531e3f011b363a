#include "api/page_route.h"


#include "alerts/alerts.h"
#include "api/api_handler.h"
#include "api/key_refused.h"
#include "api/page_sessions.h"
#include "api/report_routes.h"
#include "api/request_params.h"
#include "api/role_state.h"
#include "cluster/agent_table.h"
#include "cluster/sites.h"
#include "config/keys.h"
#include "core/json_writer.h"
#include "core/version.h"
#include "net/request_parser.h"
#include "platform/machine_name.h"
#include "report/service/report_page.h"

namespace tarv::net {
namespace {

std::string ServerJson(const HttpRequest& request) {
  // The settings screen names the machine whose settings it shows.
  JsonWriter machine;
  machine.String(platform::MachineName());
  if (serverOptions.configOnly) return R"({"config":true,"machine":)" + machine.TakeText() + "}";
  if (CurrentRole() != Role::Server) return {};
  JsonWriter site;
  site.String(request.Query("site"));
  return R"({"alerts":)" + AlertsStatusJson() + R"(,"sites":)" + ClusterSitesJson() + R"(,"agents":)" +
         AgentsStatusJson() + R"(,"site":)" + site.TakeText() + R"(,"machine":)" + machine.TakeText() + "}";
}

// The key posted as the form field token is traded for a session: the answer
// carries the session's cookie and, in its body, the second value, which the
// page keeps in its own origin's storage and sends with every call. The
// answer's script keeps it and takes the browser on to "/", so the key stays
// out of every address; the page, which posts the key it was opened with,
// reads the value from the same element. The settings screen's launch page
// posts the key (to "/index.html") instead of opening an address that
// holds it.
HttpResponse KeyTrade(const HttpRequest& request) {
  const std::string serverKey = ServerKey();
  if (!SameSecret(PostedKey(request), serverKey)) {
    return KeyRefusedResponse(request, "use --show-key on this machine to see the key");
  }
  const SessionValues session = PageSessions().Open(serverKey);
  if (session.cookie.empty()) return JsonErrorResponse(500, "internalError", "no random bytes for a session");
  HttpResponse response;
  response.contentType = "text/html; charset=utf-8";
  response.body =
      "<!doctype html>\n<meta charset=\"utf-8\">\n<title>Tarv</title>\n"
      "<script id=\"tarv-session\" type=\"application/json\">\"" +
      session.header +
      "\"</script>\n"
      "<script>try { localStorage.setItem(\"tarv-session\", "
      "JSON.parse(document.getElementById(\"tarv-session\").textContent)); } catch (e) {}\n"
      "location.replace(\"/\" + location.hash)</script>\n";
  response.AddHeader("Set-Cookie", SessionCookie(session.cookie));
  return response;
}

}  // namespace

std::string PostedKey(const HttpRequest& request) {
  if (request.method != "POST") return {};
  HttpRequest form;
  ApplyTarget("?" + request.body, form);
  return form.Query("token");
}

PageAccess PageAccessOf(const HttpRequest& request) {
  const std::string serverKey = ServerKey();
  if (serverKey.empty()) return PageAccess::Whole;
  if (const std::string query = request.Query("token"); !query.empty()) {
    return SameSecret(query, serverKey) ? PageAccess::Whole : PageAccess::Refused;
  }
  if (SameSecret(SessionKey(request), serverKey)) return PageAccess::Whole;
  return HasLiveCookie(request) ? PageAccess::Shell : PageAccess::Refused;
}

HttpResponse PageRoute(const HttpRequest& request) {
  if (!ServerKey().empty() && !PostedKey(request).empty()) return KeyTrade(request);
  const PageAccess access = PageAccessOf(request);
  if (access == PageAccess::Refused) {
    return KeyRefusedResponse(request, "add ?token=<key> once; use --show-key on this machine to see it");
  }
  std::shared_ptr<const std::string> reportJson;
  if (access == PageAccess::Whole && !SitePaths(request).empty()) {
    ReportRequest reportRequest;
    SourceSetFromRequest(reportRequest, request);
    reportRequest.textOnly = true;
    HttpResponse failed = AnswerWithReport(reportRequest, [&](ReportResult& result) {
      reportJson = std::move(result.json);
      return HttpResponse();
    });
    if (!reportJson) return failed;
  }
  std::string out;
  if (!InjectReportIntoPage(reportPage, reportJson ? std::string_view(*reportJson) : "null",
                            access == PageAccess::Whole ? ServerJson(request) : std::string(), out)) {
    return JsonErrorResponse(500, "noReportPage", "");
  }
  HttpResponse response;
  response.contentType = "text/html; charset=utf-8";
  response.body = std::move(out);
  return response;
}

HttpResponse HelloRoute() {
  std::string text = std::string(R"({"tool":"Tarv","version":")") + kVersion + R"(","auth":)" +
                     (ServerKey().empty() ? "false" : "true") + R"(,"role":")";
  const Role role = CurrentRole();
  text += role == Role::Agent ? "agent" : role == Role::Server ? "server" : "page";
  text += R"(","tls":)";
  text += serverThumbprint.empty() ? "false" : "true";
  if (!serverThumbprint.empty()) text += R"(,"thumbprint":")" + serverThumbprint + "\"";
  text += "}";
  return JsonResponse(std::move(text));
}

}  // namespace tarv::net
