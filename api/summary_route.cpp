/*
 * Answers a request with the encoded summary of the sources it names. Missing paths, a bad window
 * and sources that cannot be resolved are refused before an analysis turn is asked for. Log and
 * summary sources are then gathered into one Analysis under the turn and the shared lock,
 * finished, and written straight into the response body.
 */
#include "api/summary_route.h"

#include <limits>
#include <mutex>

#include "analysis/analysis.h"
#include "analysis/summary_file.h"
#include "api/request_params.h"
#include "api/report_routes.h"
#include "api/role_state.h"
#include "core/text.h"
#include "report/service/analysis_turns.h"
#include "platform/machine_name.h"
#include "scan/scan_driver.h"
#include "scan/summary_sources.h"

namespace tarv::net {
namespace {

// An open end of the window is stored as 0.
int64_t StoredBound(int64_t bound) {
  return bound == std::numeric_limits<int64_t>::min() || bound == std::numeric_limits<int64_t>::max() ? 0
                                                                                                      : bound;
}

}  // namespace

HttpResponse SummaryRoute(const HttpRequest& request) {
  ReportRequest reportRequest;
  SourceSetFromRequest(reportRequest, request);
  if (reportRequest.paths.empty()) return JsonErrorResponse(400, "pathRequired", "");
  std::string error;
  if (!ParseWindow(request, reportRequest, error)) {
    return JsonErrorResponse(400, "badWindow", error);
  }
  for (std::string& path : reportRequest.paths) path = FullPath(path);
  SourceSet set;
  if (!BuildSourceSet(reportRequest.paths, set, error)) return JsonErrorResponse(404, "notFound", error);
  // A copy, so this request's window does not change the server's own read settings.
  ScanOptions options = serverOptions.read;
  options.since = reportRequest.from;
  options.until = reportRequest.to;
  options.endsNow = reportRequest.endsNow;

  HttpResponse response;
  {
    // Without a turn the request is answered as busy and never waits on analysisLock. Turn and
    // lock are both held until the block ends, past the encoding; every early return releases them
    // too.
    const AnalysisTurn turn;
    if (!turn.Taken()) return AnalysesBusyResponse();
    std::lock_guard<std::mutex> hold(analysisLock);
    Analysis analysis;
    ScanStats stats;
    // Summary sources are loaded only after the logs were read, into the same analysis and stats;
    // if either fails, nothing gathered is sent.
    if (!AnalyzeSources(set, options, analysis, stats, error) ||
        !LoadSummarySources(set, analysis, stats, error, {options.since, options.until, options.endsNow})) {
      return JsonErrorResponse(400, "cannotRead", JoinPathNames(set) + ": " + error);
    }
    FinishAnalysis(analysis);
    SummaryHeader header;
    header.machine = platform::MachineName();
    header.logPath = JoinPathNames(set);
    header.site = request.Query("site");
    header.fileName = FirstSourceLabel(set);
    header.since = StoredBound(reportRequest.from);
    header.until = StoredBound(reportRequest.to);
    header.labels = SourceLabels(set);
    if (!WriteSummary(analysis, stats, header, response.body)) {
      return JsonErrorResponse(500, "internalError", "the summary could not be built");
    }
    response.contentType = "application/octet-stream";
    response.AddHeader("X-Tarv-Summary-Lines", std::to_string(analysis.lines));
    response.AddHeader("X-Tarv-Summary-Machine", header.machine);
  }
  return response;
}

}  // namespace tarv::net
