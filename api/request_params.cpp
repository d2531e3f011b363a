/*
 * Turns the query parameters shared by the analysing routes into a ReportRequest, and a failed
 * result into an error answer. SourceSetFromRequest starts by resetting the request, so it has to
 * run before ParseWindow, which fills in the window. SitePaths picks the sources: the path
 * parameters when no site is named, the agent's own path in the agent role, store summaries
 * otherwise. In the server role a named site also gets the clock skews and the stored context of
 * its machines.
 */
#include "api/request_params.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "agent/agent.h"
#include "api/role_state.h"
#include "cluster/cluster.h"
#include "context/context_document.h"
#include "core/text.h"
#include "logs/query/query.h"
#include "platform/clock.h"

namespace tarv::net {
namespace {

// ParseWindow takes these two extremes to mean that a bound was not given, so they must agree with
// what a fresh ReportRequest holds.
constexpr int64_t kUnsetFrom = std::numeric_limits<int64_t>::min();
constexpr int64_t kUnsetTo = std::numeric_limits<int64_t>::max();
// How far back stored context is read: 7 * 86400 = 604800 seconds before now.
constexpr int64_t kContextDays = 7;

// Cuts spaces only, not tabs; the result is a view into the caller's text and lives no longer than
// it.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool ContainsIgnoringCase(const std::vector<std::string>& list, const std::string& text) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& item) { return EqualsIgnoringAsciiCase(item, text); });
}

// Adds what concerns the site from one machine's context. The site's entries give its application
// pools, and these must be gathered first because events and worker figures are chosen by pool.
void AddContext(ReportRequest& out, const MachineContext& context, const std::string& site) {
  out.withContext = true;
  std::vector<std::string> pools;
  for (const ContextSite& entry : context.sites) {
    if (EqualsIgnoringAsciiCase(entry.name, site)) pools.push_back(entry.appPool);
  }
  for (const ContextEvent& event : context.events) {
    // An event that names no pool is kept for whatever site is asked; with the pools {shop}, an
    // event of blog is dropped.
    if (!event.appPool.empty() && !ContainsIgnoringCase(pools, event.appPool)) continue;
    out.serverEvents.push_back(
        {event.time, context.machine, event.kind, event.appPool, site, event.detail, 0});
  }
  for (const ContextDeploy& deploy : context.deploys) {
    if (!EqualsIgnoringAsciiCase(deploy.site, site)) continue;
    // A deploy becomes an event of kind deploy with its file names joined as the detail; the count
    // is passed on as stored, not taken from the list.
    std::string files;
    for (const std::string& file : deploy.files) {
      if (!files.empty()) files += ", ";
      files += file;
    }
    out.serverEvents.push_back(
        {deploy.time, context.machine, "deploy", "", deploy.site, files, deploy.count});
  }
  for (const PoolSeries& pool : context.pools) {
    if (!ContainsIgnoringCase(pools, pool.name)) continue;
    out.workers.push_back({context.machine, site, pool.name, pool.day, pool.cpuPermille, pool.memoryMb});
  }
  for (const ContextCertificate& certificate : context.certificates) {
    if (!ContainsIgnoringCase(certificate.sites, site)) continue;
    out.certificates.push_back(
        {context.machine, certificate.binding, certificate.subject, certificate.error, certificate.notAfter});
  }
}

}  // namespace

// A code without a case of its own keeps 400 and cannotRead. Code 2 from the comparison sources
// gives 404 and compare.notFound.
HttpResponse SourceErrorResponse(const ReportResult& result) {
  std::string word = "cannotRead";
  int status = 400;
  switch (result.code) {
    case 1:
      word = "pathRequired";
      break;
    case 2:
      word = "notFound";
      status = 404;
      break;
    case 3:
      word = "noLogsInFolder";
      status = 404;
      break;
    case 4:
      word = "notALog";
      break;
    case 6:
      word = "internalError";
      status = 500;
      break;
    default:
      break;
  }
  return JsonErrorResponse(status, result.compareFailed ? "compare." + word : word, result.error);
}

std::vector<std::string> QueryPathList(const HttpRequest& request, const char* one, const char* list) {
  std::vector<std::string> paths;
  const std::string first = request.Query(one);
  // Taken unsplit, so a path that contains ';' can be given only through this parameter.
  if (!first.empty()) paths.push_back(first);
  const std::string many = request.Query(list);
  size_t start = 0;
  // With "a;; b" the pieces are "a", an empty one that is dropped, and "b". The last piece sets
  // start to size + 1, which ends the loop.
  while (start <= many.size() && !many.empty()) {
    size_t end = many.find(';', start);
    if (end == std::string::npos) end = many.size();
    const std::string_view piece = TrimBlanks(std::string_view(many).substr(start, end - start));
    if (!piece.empty()) paths.emplace_back(piece);
    start = end + 1;
  }
  return paths;
}

bool ParseWindow(const HttpRequest& request, ReportRequest& out, std::string& error) {
  // These refer to the request itself, so a from already parsed stays in it when to is then
  // refused; after false the window must not be used.
  int64_t& from = out.from;
  int64_t& to = out.to;
  const std::string since = request.Query("since");
  if (!since.empty()) {
    int64_t seconds = 0;
    if (!ParseDuration(since, seconds)) {
      error = "since takes a length of time such as 15m, 2h or 7d";
      return false;
    }
    // A length of time back from now ends now: lines stamped later are left
    // out.
    to = platform::NowUnix();
    // With since=2h and a clock at 10000 the window is 2800 to 10000; from and to in the query are
    // not looked at.
    from = to - seconds;
    out.endsNow = true;
    return true;
  }
  const std::string fromText = request.Query("from");
  if (!fromText.empty() && !ParseTimeBound(fromText, false, from)) {
    error = "from takes a time such as 07:00, a date, or 2026-09-12T07:00";
    return false;
  }
  const std::string toText = request.Query("to");
  if (!toText.empty() && !ParseTimeBound(toText, true, to)) {
    error = "to takes a time such as 07:20, a date, or 2026-09-12T07:20";
    return false;
  }
  // Equal bounds pass, and an open end is not compared.
  if (from != kUnsetFrom && to != kUnsetTo && to < from) {
    error = "from is after to";
    return false;
  }
  return true;
}

std::vector<std::string> SitePaths(const HttpRequest& request) {
  const std::string site = request.Query("site");
  if (site.empty()) return QueryPathList(request, "path", "paths");
  if (CurrentRole() == Role::Agent) {
    std::string path = AgentSitePath(site);
    // An empty path must not enter the list, since callers take an empty list to mean that there
    // is no source.
    if (path.empty()) return {};
    return {std::move(path)};
  }
  return StoreSummariesOfSite(site, request.Query("machine"));
}

void SourceSetFromRequest(ReportRequest& out, const HttpRequest& request) {
  out = ReportRequest();
  out.paths = SitePaths(request);
  out.comparePaths = QueryPathList(request, "compare", "comparePaths");
  out.masked = serverOptions.mask;
  const std::string site = request.Query("site");
  if (CurrentRole() != Role::Server || site.empty()) return;
  std::vector<std::string> machines = MachinesOfSite(site);
  const std::string machine = request.Query("machine");
  if (!machine.empty()) {
    // Narrowed before the skews and contexts are read, so both cover only the machine asked for.
    std::erase_if(machines, [&](const std::string& m) { return !EqualsIgnoringAsciiCase(m, machine); });
  }
  for (ClockSkew& skew : MachineClockSkews(machines)) out.clockSkews.push_back(std::move(skew));
  for (const MachineContext& context :
       ReadContexts(ClusterFolder(), platform::NowUnix() - kContextDays * 86400)) {
    if (ContainsIgnoringCase(machines, context.machine)) AddContext(out, context, site);
  }
  // Events were added machine by machine and have to be merged by time; the stable sort keeps
  // those of the same second in the order they were added.
  std::stable_sort(out.serverEvents.begin(), out.serverEvents.end(),
                   [](const ReportServerEvent& a, const ReportServerEvent& b) { return a.time < b.time; });
}

}  // namespace tarv::net
