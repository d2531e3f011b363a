/*
 * Maps request paths to handlers, first by running role and then for all roles, and holds the
 * short handlers for reviews, audit, explanations and integrity. RoleRoute and CommonRoute compare
 * whole paths and leave the response alone when they return false, so the caller can try the next
 * table. PostOnly and Guarded put the method and rights checks in front of a handler. The short
 * handlers check their parameters, call the module that does the work and turn its failure into a
 * JSON error.
 */
#include "api/role_routes.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/agent_routes.h"
#include "alerts/alerts.h"
#include "api/api_handler.h"
#include "api/audit_action.h"
#include "api/certificate_route.h"
#include "api/logformat_route.h"
#include "api/metrics_route.h"
#include "api/ninja_routes.h"
#include "api/pairing_routes.h"
#include "api/remote_relay.h"
#include "api/report_routes.h"
#include "api/reports_routes.h"
#include "api/role_state.h"
#include "api/search_route.h"
#include "api/services_routes.h"
#include "api/settings_routes.h"
#include "api/setup_routes.h"
#include "api/ssh_routes.h"
#include "api/summary_route.h"
#include "cluster/agent_table.h"
#include "cluster/cluster.h"
#include "cluster/ingest.h"
#include "cluster/sites.h"
#include "compliance/audit.h"
#include "compliance/integrity.h"
#include "compliance/reviews.h"
#include "config/key_store.h"
#include "config/registry.h"
#include "mcp/mcp_http.h"
#include "report/texts/explain.h"
#include "schedules/schedules.h"
#include "platform/files/files.h"
#include "service/services.h"

namespace tarv::net {
namespace {

HttpResponse MethodNotAllowed(const HttpRequest& request) {
  return JsonErrorResponse(405, "methodNotAllowed", request.method);
}

// The route is not called for any other method, so a route that changes something needs no method
// check of its own when it is reached through here.
HttpResponse PostOnly(const HttpRequest& request, HttpResponse (*route)(const HttpRequest&)) {
  return request.method == "POST" ? route(request) : MethodNotAllowed(request);
}

// A configuration change asks for the process's right before its route runs.
HttpResponse Guarded(const HttpRequest& request, const char* method, bool allowed, const char* refusal,
                     HttpResponse (*change)(const HttpRequest&), std::string (*document)()) {
  // Every method but the changing one gets the document, without asking for the right: where PUT
  // changes, a POST only reads. This lets a process without the right still show the present
  // state.
  if (request.method != method) return JsonResponse(document());
  // The caller works out allowed before the call, so the right is looked up for a mere read too,
  // though it matters only from here on.
  if (!allowed) return JsonErrorResponse(403, "noRights", refusal);
  return change(request);
}

// Shared by the ninja and ssh routes; the other guarded routes name their subject in the refusal.
constexpr char kChangeThis[] = "start Tarv as root to change this";

// strtol in base 10, `fallback` when the parameter is absent or empty.
int64_t NumberParameter(const HttpRequest& request, const char* name, int64_t fallback) {
  const std::string text = request.Query(name);
  // The fallback is only for absent or empty text. A text without a number, such as abc, reads as
  // 0, and the callers' range checks then refuse it.
  return text.empty() ? fallback : ReadLooseInteger(text);
}

HttpResponse ReviewsRoute(const HttpRequest& request) {
  const int64_t days = NumberParameter(request, "days", 30);
  // The range is checked before the value is narrowed to int; days=abc arrives as 0 and is refused
  // here as well.
  if (days < 1 || days > 400) return JsonErrorResponse(400, "badDays", "days must be between 1 and 400");
  return JsonResponse(ReviewsJson(static_cast<int>(days)));
}

// Reading and changing share one ending: a POST that succeeded falls through to the same
// ReviewJson call, so its answer shows the day after the change. A failed change returns earlier
// with its error.
HttpResponse ReviewRoute(const HttpRequest& request) {
  const std::string day = request.Query("day");
  const std::string site = request.Query("site");
  // Only the day is required; an empty site is handed on as it is.
  if (day.empty()) return JsonErrorResponse(400, "dayRequired", "give a day such as 2026-09-17");
  if (request.method == "POST") {
    JsonValue body;
    std::string error;
    // A body that fails to parse is replaced with a fresh value, so no half-read member is used as
    // who, note, finding or status.
    if (!request.body.empty() && !ParseJson(request.body, body, error, false)) body = JsonValue();
    const std::string who = JsonStringMember(body, "who");
    const std::string note = JsonStringMember(body, "note");
    const std::string finding = JsonStringMember(body, "finding");
    const std::string status = JsonStringMember(body, "status");
    // The typed name is kept beside who really asked: the peer and its key.
    const ReviewActor actor{request.peer, DescribeCaller(request)};
    // The finding decides what the POST means: without one the day is signed off, with one the
    // status of that finding is set.
    if (finding.empty()) {
      if (!SignOffReview(day, site, who, note, error, actor))
        return JsonErrorResponse(400, "cannotSignOff", error);
    } else if (!SetFindingStatus(day, site, finding, status, who, note, error, actor)) {
      return JsonErrorResponse(400, "cannotSet", error);
    }
  }
  return JsonResponse(ReviewJson(day, site));
}

HttpResponse AuditRoute(const HttpRequest& request) {
  // 200 entries when no limit is given; 0, negative numbers and text without digits fail the check
  // below.
  const int64_t limit = NumberParameter(request, "limit", 200);
  if (limit < 1 || limit > 5000)
    return JsonErrorResponse(400, "badLimit", "limit must be between 1 and 5000");
  std::string document;
  std::string error;
  if (!ReadAudit(static_cast<int>(limit), document, error))
    return JsonErrorResponse(500, "cannotRead", error);
  return JsonResponse(std::move(document));
}

HttpResponse ExplainRoute(const HttpRequest& request) {
  JsonValue out;
  std::string error;
  // The wording comes from the shared englishTexts, and out is written as the answer only when the
  // call succeeds.
  if (!ExplainCode(request.Query("code"), request.Query("kind"), englishTexts, out, error)) {
    return JsonErrorResponse(400, "badCode", error);
  }
  return JsonResponse(JsonToText(out));
}

HttpResponse IntegrityRoute(const HttpRequest&) {
  // An agent's rounds keep the register in its own store; a server and the
  // settings screen show the cluster folder's.
  const std::string store = CurrentRole() == Role::Agent ? DataFolder("store") : ClusterFolder();
  // A register that exists but cannot be read proves nothing: an empty one
  // in its place would say that all is intact.
  std::vector<IntegrityEntry> entries;
  const std::string path = IntegrityPath(store);
  // All three must hold for the error: loading failed, the store has a path for its register, and
  // a file is there. A store without a register yet therefore goes on to the report.
  if (platform::FileInfo info; !LoadIntegrity(store, entries) && !path.empty() && platform::GetFileInfo(path, info)) {
    return JsonErrorResponse(500, "integrity.unreadable", "the integrity register " + path + " cannot be read");
  }
  return JsonResponse(IntegrityReport(store, entries));
}

}  // namespace

// The role is settled before the path because /api/agent/context exists for both an agent and a
// server, with a different handler for each. The page role has no routes here and gets false, as
// does a server's path asked of an agent.
bool RoleRoute(const HttpRequest& request, HttpResponse& response) {
  const std::string& path = request.path;
  const Role role = CurrentRole();
  if (role == Role::Agent) {
    if (path == "/api/agent/status")
      response = AgentStatusRoute(request);
    else if (path == "/api/agent/summaries")
      response = AgentSummariesRoute(request);
    else if (path == "/api/agent/context")
      response = AgentContextRoute(request);
    else if (path == "/api/agent/summary")
      response = AgentSummaryRoute(request);
    else
      return false;
    // Reached only when one of the branches above filled the response; a new branch must do so
    // too.
    return true;
  }
  if (role == Role::Server) {
    if (path == "/api/ingest")
      response = HandleIngest(request);
    else if (path == "/api/agent/heartbeat")
      response = HandleAgentHeartbeat(request);
    else if (path == "/api/agent/context")
      response = HandleAgentContext(request);
    else if (path == "/api/alerts")
      response = JsonResponse(AlertsStatusJson());
    else if (path == "/api/agents")
      response = JsonResponse(AgentsStatusJson());
    else if (path == "/api/cluster/sites")
      response = JsonResponse(ClusterSitesJson());
    else
      return false;
    return true;
  }
  return false;
}

// Because whole paths are compared and no path stands twice, the order of the branches does not
// matter: /api/report does not catch /api/reports/run. Each new path needs a place before the
// final else, which reports that nothing matched.
bool CommonRoute(const HttpRequest& request, HttpResponse& response) {
  const std::string& path = request.path;
  if (path == "/api/report")
    response = ReportRoute(request);
  else if (path == "/api/advice")
    response = ReportRoute(request, "advice");
  else if (path == "/api/inventory")
    response = ReportRoute(request, "inventory");
  else if (path == "/api/overview")
    response = ReportRoute(request, "overview");
  else if (path == "/api/search")
    response = SearchRoute(request);
  else if (path == "/api/summary")
    response = SummaryRoute(request);
  else if (path == "/api/reports") {
    // One path serves both directions: PUT goes to ReportsSaveRoute if the right is there, and
    // other methods get the list.
    response =
        Guarded(request, "PUT", CanWriteReports(), "start Tarv as root to change the reports",
                ReportsSaveRoute, ReportsListRoute);
  } else if (path == "/api/ninja") {
    response = Guarded(request, "PUT", CanWriteKeyStore(), kChangeThis, NinjaSetRoute, NinjaRoute);
  } else if (path == "/api/ssh") {
    // Changing the ssh password asks for the same key store right as the ninja route, while
    // listing the targets asks for none.
    response = Guarded(request, "PUT", CanWriteKeyStore(), kChangeThis, SshPasswordRoute, SshTargetsRoute);
  } else if (path == "/api/services") {
    // The change is a POST here and not a PUT, so a PUT to this path only reads the list.
    response =
        Guarded(request, "POST", CanOpenServiceManager(),
                "start Tarv as root to change the services", ServicesActionRoute, ServicesRoute);
  } else if (path == "/api/certificate") {
    response = CertificateRequestRoute(request);
  } else if (path == "/api/pair/keys" && CurrentRole() != Role::Agent) {
    // For an agent the role test in the condition fails, no later branch has this path, and the
    // function returns false as for an unknown path.
    response =
        Guarded(request, "POST", CanWriteKeyStore(), "start Tarv as root to make a pairing key",
                PairKeyMakeRoute, PairKeysRoute);
  } else if (path == "/api/logformat")
    response = PostOnly(request, LogFormatRoute);
  else if (path == "/api/ssh/check")
    response = PostOnly(request, SshCheckRoute);
  else if (path == "/api/ninja/check")
    response = PostOnly(request, NinjaCheckRoute);
  else if (path == "/api/reports/run")
    response = PostOnly(request, ReportsRunRoute);
  else if (path == "/api/reports/file")
    response = ReportFileRoute(request);
  else if (path == "/api/settings")
    response = JsonResponse(SettingsSummaryRoute());
  else if (path == "/api/settings/all") {
    response =
        Guarded(request, "PUT", CanWriteSettings(), "start Tarv as root to change settings",
                SettingsChangeRoute, SettingsAllJson);
  } else if (path == "/api/settings/try")
    response = PostOnly(request, SettingsTryRoute);
  else if (path == "/api/remote")
    response = RemoteRoute(request);
  else if (path == "/api/quit")
    response = QuitRoute(request);
  else if (path == "/api/update")
    response = JsonResponse(UpdateRoute());
  else if (path == "/api/setup") {
    // A POST applies the setup; any other method only reads it.
    response = request.method == "POST" ? SetupApplyRoute(request) : JsonResponse(SetupJson());
  } else if (path == "/api/reviews")
    response = ReviewsRoute(request);
  else if (path == "/api/review")
    response = ReviewRoute(request);
  else if (path == "/api/integrity")
    response = IntegrityRoute(request);
  else if (path == "/api/audit")
    response = AuditRoute(request);
  else if (path == "/mcp")
    response = McpHttpRoute(request);
  else if (path == "/api/explain")
    response = ExplainRoute(request);
  else if (path == "/metrics")
    response = MetricsRoute(request);
  else
    return false;
  return true;
}

}  // namespace tarv::net
