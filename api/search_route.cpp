/*
 * Answers a search for log lines, either in sources this process reads itself or, in the server
 * role with a site named, by asking the agents of its machines. SearchRoute checks the numbers and
 * the query before any agent or file is touched. ClusterSearch has AskAgent query one machine
 * after another and joins their totals and lines; a machine that fails gets an error in its own
 * entry and the others still count. A local search first takes a turn, then holds analysisLock
 * until its lines are written.
 */
#include "api/search_route.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

#include "analysis/analysis.h"
#include "api/request_params.h"
#include "api/report_routes.h"
#include "api/role_state.h"
#include "cluster/cluster.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "report/service/analysis_turns.h"
#include "logs/query/query.h"
#include "net/http_client.h"
#include "scan/search_page.h"
#include "scan/search_result.h"

namespace tarv::net {
namespace {

// 300 seconds, given to each agent's request on its own and not to the search as a whole.
constexpr int32_t kAgentSearchMillis = 300000;
// Equal to the highest limit SearchRoute accepts; asking an agent for more would be refused with
// badLimit.
constexpr uint64_t kAgentLines = 500;

// One machine's entry of a cluster search: its total and lines, or an error.
void AskAgent(JsonWriter& writer, const HttpRequest& request, const std::string& machine,
              const std::string& query, uint64_t wanted, const std::vector<AgentWithKey>& agents,
              uint64_t& total, std::vector<JsonValue>& merged) {
  writer.BeginObject(true);
  writer.KeyString("machine", machine);
  const auto agent = std::find_if(agents.begin(), agents.end(), [&](const AgentWithKey& a) {
    return EqualsIgnoringAsciiCase(a.machine, machine);
  });
  if (agent == agents.end()) {
    // A machine that is not in the list is not asked at all; this only chooses the word that tells
    // why.
    writer.KeyString("error", IsPushingAgent(machine) ? "agentPushes" : "agentNotReachable");
    writer.EndObject();
    return;
  }
  const std::string base = AgentBaseUrl(agent->address);
  if (base.empty()) {
    writer.KeyString("error", "badAddress");
    writer.EndObject();
    return;
  }
  std::string url = base + "/api/search?site=" + UrlEncode(request.Query("site")) +
                    "&query=" + UrlEncode(query) + "&limit=" + std::to_string(wanted);
  // The window goes on as text, and the agent works it out itself.
  for (const char* name : {"since", "from", "to"}) {
    const std::string value = request.Query(name);
    if (!value.empty()) url += std::string("&") + name + "=" + UrlEncode(value);
  }
  CertificatePin pin;
  pin.thumbprint = agent->fingerprint;
  const HttpResult answer =
      SendHttpRequest("GET", url, nullptr, "", {{"X-Tarv-Token", agent->key}}, kAgentSearchMillis, pin);
  JsonValue body;
  std::string error;
  if (answer.status == 200 && ParseJson(answer.body, body, error, false)) {
    const JsonValue* count = body.Find("total");
    const double value = count != nullptr ? JsonNumberValue(*count, 0) : 0;
    // Casting a negative double to an unsigned type is undefined, so a missing or negative total
    // counts as 0.
    const uint64_t machineTotal = value > 0 ? static_cast<uint64_t>(value) : 0;
    writer.Key("total").UInt64(machineTotal);
    total += machineTotal;
    if (const JsonValue* lines = body.Find("lines"); lines != nullptr && lines->kind == JsonKind::Array) {
      // Copied on purpose: the line gets its machine added and is then moved into merged, while
      // body stays as it was.
      for (JsonValue line : lines->items) {
        JsonObjectSet(line, "machine", JsonValue(machine));
        merged.push_back(std::move(line));
      }
    }
  } else {
    // Status 0 stands for no HTTP answer, so the client's own error is given; a 403 gives http403,
    // and a 200 whose body is not JSON gives http200.
    writer.KeyString("error", answer.status == 0 ? answer.error : "http" + std::to_string(answer.status));
  }
  writer.EndObject();
}

}  // namespace

// Reads the leading number and does not fail: 12abc gives 12, abc gives 0 and 99999999999 is cut
// to 2147483647. Callers have to check the range.
int64_t ReadLooseInteger(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<int32_t>::max());
}

HttpResponse ClusterSearch(const HttpRequest& request, const std::string& query, uint64_t skip,
                           uint64_t limit) {
  const std::string site = request.Query("site");
  const std::string machine = request.Query("machine");
  std::vector<std::string> machines = MachinesOfSite(site);
  if (!machine.empty()) {
    // A machine that does not belong to the site empties the list and gets the same 404 as an
    // unknown site.
    std::erase_if(machines, [&](const std::string& m) { return !EqualsIgnoringAsciiCase(m, machine); });
  }
  if (machines.empty()) return JsonErrorResponse(404, "noSuchSite", site);
  const std::vector<AgentWithKey> agents = AgentsWithKeys();
  JsonWriter writer;
  writer.BeginObject(false);
  writer.KeyString("query", query).KeyString("site", site).KeyString("timezone", "UTC");
  writer.Key("machines").BeginArray(false);
  uint64_t total = 0;
  std::vector<JsonValue> merged;
  // Agents are asked from their first line, without a skip, because the page is cut from the
  // joined list: skip 20 and limit 50 ask each for 70.
  const uint64_t wanted = std::min(skip + limit, kAgentLines);
  for (const std::string& name : machines)
    AskAgent(writer, request, name, query, wanted, agents, total, merged);
  writer.EndArray();
  // With 60 joined lines, skip 20 and limit 50, start is 20, end is 60 and returned is 40. A skip
  // past the end makes both equal and the page empty.
  const size_t start = std::min<uint64_t>(skip, merged.size());
  const size_t end = std::min<uint64_t>(merged.size(), start + limit);
  writer.Key("total").UInt64(total).Key("skipped").UInt64(skip).Key("returned").UInt64(end - start);
  writer.Key("lines").BeginArray(false);
  for (size_t i = start; i < end; ++i) {
    // The line is already JSON text and goes straight into out, so the writer has to be told first
    // that a value follows.
    writer.BeforeValue();
    writer.out += JsonToText(merged[i]);
  }
  writer.EndArray();
  writer.EndObject();
  return JsonResponse(writer.TakeText());
}

HttpResponse SearchRoute(const HttpRequest& request) {
  const std::string query = request.Query("query");
  if (query.empty()) {
    return JsonErrorResponse(400, "queryRequired", "for example: status:5xx url:/api/* from:07:00 to:07:20");
  }
  int64_t limit = 50;
  if (const std::string text = request.Query("limit"); !text.empty()) limit = ReadLooseInteger(text);
  if (limit < 1 || limit > 500) return JsonErrorResponse(400, "badLimit", "limit must be between 1 and 500");
  int64_t skip = 0;
  if (const std::string text = request.Query("skip"); !text.empty()) skip = ReadLooseInteger(text);
  if (skip < 0) return JsonErrorResponse(400, "badSkip", "skip must be 0 or more");
  Query compiled;
  std::string error;
  // Compiled even when agents will do the search, so that a bad query is refused once here; they
  // are sent the text.
  if (!ParseQuery(query, compiled, error)) return JsonErrorResponse(400, "badQuery", error);
  if (CurrentRole() == Role::Server && !request.Query("site").empty()) {
    return ClusterSearch(request, query, static_cast<uint64_t>(skip), static_cast<uint64_t>(limit));
  }
  std::vector<std::string> paths = SitePaths(request);
  if (paths.empty()) return JsonErrorResponse(400, "pathRequired", "");
  for (std::string& path : paths) path = FullPath(path);
  SourceSet set;
  if (!BuildSourceSet(paths, set, error)) return JsonErrorResponse(404, "notFound", error);
  compiled.maskPersonal = serverOptions.mask;
  // A copy, so that the options shared by all requests do not change. It points to compiled, which
  // has to outlive the analysis.
  ScanOptions options = serverOptions.read;
  options.search = &compiled;
  // Taken before the lock, so a request that gets no turn is answered as busy and does not queue
  // on analysisLock.
  const AnalysisTurn turn;
  if (!turn.Taken()) return AnalysesBusyResponse();
  std::lock_guard<std::mutex> hold(analysisLock);
  Analysis analysis;
  ScanStats stats;
  if (!AnalyzeSearchPage(set, options, static_cast<uint64_t>(skip), static_cast<uint64_t>(limit), analysis,
                         stats, error)) {
    return JsonErrorResponse(400, "cannotRead", JoinPathNames(set) + ": " + error);
  }
  // Starts at 0 because AnalyzeSearchPage was already given the skip; passing it here as well
  // would apply it twice.
  const std::vector<SearchHit> hits =
      SearchLines(analysis, &set, 0, static_cast<size_t>(limit), serverOptions.mask);
  return JsonResponse(WriteSearchResult(query, analysis.searchMatches, static_cast<uint64_t>(skip), hits));
}

}  // namespace tarv::net
