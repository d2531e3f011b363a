#include "api/report_routes.h"

#include <mutex>
#include <string_view>

#include "api/request_params.h"
#include "api/role_state.h"
#include "core/json.h"

namespace tarv::net {
namespace {

// The asked-for piece with the report's sources and summary; false when the
// report has no such chapter.
bool CutPiece(const JsonValue& report, std::string_view chapter, JsonValue& piece) {
  piece = JsonValue::Object();
  if (const JsonValue* sources = report.Find("sources")) JsonObjectSet(piece, "sources", *sources);
  if (const JsonValue* summary = report.Find("summary")) JsonObjectSet(piece, "summary", *summary);
  if (chapter == "advice") {
    if (const JsonValue* advice = report.Find("advice")) JsonObjectSet(piece, "advice", *advice);
    return true;
  }
  const JsonValue* chapters = report.Find("chapters");
  if (chapters == nullptr) return false;
  for (const JsonValue& item : chapters->items) {
    const JsonValue* id = item.Find("id");
    if (id != nullptr && id->kind == JsonKind::String && id->text == chapter) {
      JsonObjectSet(piece, "chapter", item);
      return true;
    }
  }
  return false;
}

}  // namespace

HttpResponse RoleStoppedResponse() { return JsonErrorResponse(503, "stopping", "the server is stopping"); }

HttpResponse AnswerWithReport(const ReportRequest& reportRequest,
                              const std::function<HttpResponse(ReportResult&)>& answer) {
  ReportResult result;
  {
    std::lock_guard<std::mutex> hold(reportCacheLock);
    if (!analysisJob) return RoleStoppedResponse();
    if (FindCachedReport(*analysisJob, result, reportRequest)) return answer(result);
  }
  std::lock_guard<std::mutex> analysing(analysisLock);
  if (!analysisJob) return RoleStoppedResponse();
  {
    // Made by the analysis this one waited for.
    std::lock_guard<std::mutex> hold(reportCacheLock);
    if (FindCachedReport(*analysisJob, result, reportRequest)) return answer(result);
  }
  // Made beside the cache, which stays open to the requests that find theirs.
  AnalysisJob made(analysisJob->options);
  MakeReportFromPaths(made, result, reportRequest);
  if (result.code != 0) return SourceErrorResponse(result);
  std::lock_guard<std::mutex> hold(reportCacheLock);
  AdoptReports(*analysisJob, made);
  return answer(result);
}

HttpResponse WithReport(const HttpRequest& request, ReportRequest& reportRequest,
                        const std::function<HttpResponse(ReportResult&)>& answer) {
  std::string error;
  if (!ParseWindow(request, reportRequest.from, reportRequest.to, error)) {
    return JsonErrorResponse(400, "badWindow", error);
  }
  return AnswerWithReport(reportRequest, answer);
}

HttpResponse ReportRoute(const HttpRequest& request, const char* chapter) {
  ReportRequest reportRequest;
  SourceSetFromRequest(reportRequest, request);
  return WithReport(request, reportRequest, [chapter](ReportResult& result) {
    if (chapter == nullptr) return JsonResponse(std::move(result.json));
    JsonValue piece;
    if (!CutPiece(*result.report, chapter, piece)) return JsonErrorResponse(404, "noSuchChapter", chapter);
    return JsonResponse(JsonToText(piece));
  });
}

}  // namespace tarv::net
