#include "api/page_route.h"

#include <mutex>

#include "alerts/alerts.h"
#include "api/api_handler.h"
#include "api/report_routes.h"
#include "api/request_params.h"
#include "api/role_state.h"
#include "cluster/agent_table.h"
#include "cluster/sites.h"
#include "config/keys.h"
#include "core/json_writer.h"
#include "core/version.h"
#include "report/service/report_page.h"

namespace tarv::net {
namespace {

std::string ServerJson(const HttpRequest& request) {
  if (serverOptions.configOnly) return R"({"config":true})";
  if (CurrentRole() != Role::Server) return {};
  JsonWriter site;
  site.String(request.Query("site"));
  return R"({"alerts":)" + AlertsStatusJson() + R"(,"sites":)" + ClusterSitesJson() + R"(,"agents":)" +
         AgentsStatusJson() + R"(,"site":)" + site.TakeText() + "}";
}

}  // namespace

HttpResponse PageRoute(const HttpRequest& request) {
  std::string cookie;
  if (!serverKey.empty()) {
    const std::string query = request.Query("token");
    if (!query.empty() && SameSecret(query, serverKey)) {
      cookie = "tarv-token=" + serverKey + "; Path=/; HttpOnly; SameSite=Strict";
    } else if (!query.empty() || !SameSecret(CookieToken(request), serverKey)) {
      return JsonErrorResponse(401, "badToken",
                               "add ?token=<key> once; use --show-key on this machine to see it");
    }
  }
  std::string reportJson = "null";
  if (!SitePaths(request).empty()) {
    ReportRequest reportRequest;
    SourceSetFromRequest(reportRequest, request);
    std::lock_guard<std::mutex> hold(analysisLock);
    if (!analysisJob) return RoleStoppedResponse();
    ReportResult result;
    MakeReportFromPaths(*analysisJob, result, reportRequest);
    if (result.code != 0) return SourceErrorResponse(result);
    reportJson = std::move(result.json);
  }
  std::string out;
  if (!InjectReportIntoPage(reportPage, reportJson, ServerJson(request), out)) {
    return JsonErrorResponse(500, "noReportPage", "");
  }
  HttpResponse response;
  response.contentType = "text/html; charset=utf-8";
  response.body = std::move(out);
  if (!cookie.empty()) response.AddHeader("Set-Cookie", cookie);
  return response;
}

HttpResponse HelloRoute() {
  std::string text = std::string(R"({"tool":"Tarv","version":")") + kVersion + R"(","auth":)" +
                     (serverKey.empty() ? "false" : "true") + R"(,"role":")";
  const Role role = CurrentRole();
  text += role == Role::Agent ? "agent" : role == Role::Server ? "server" : "page";
  text += R"(","tls":)";
  text += serverThumbprint.empty() ? "false" : "true";
  if (!serverThumbprint.empty()) text += R"(,"thumbprint":")" + serverThumbprint + "\"";
  text += "}";
  return JsonResponse(std::move(text));
}

}  // namespace tarv::net
