/*
 * Answers requests for a report, whole or cut down to one chapter. ReportRoute sets the sources
 * and the parts, WithReport adds the window, and AnswerWithReport gets the report from the shared
 * service. The callback then builds the response, and only for a report that was served; the other
 * outcomes become error responses here.
 */
#include "api/report_routes.h"

#include <string_view>

#include "api/request_params.h"
#include "api/role_state.h"
#include "core/json.h"
#include "report/service/analysis_turns.h"
#include "report/service/shared_reports.h"

namespace tarv::net {
namespace {

// The asked-for piece with the report's sources and summary; false when the
// report has no such chapter.
bool CutPiece(const JsonValue& report, std::string_view chapter, JsonValue& piece) {
  piece = JsonValue::Object();
  if (const JsonValue* sources = report.Find("sources")) JsonObjectSet(piece, "sources", *sources);
  if (const JsonValue* summary = report.Find("summary")) JsonObjectSet(piece, "summary", *summary);
  // A report without advice still counts as found and the piece goes out without that member,
  // while an unknown chapter id gives false and so a 404.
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

HttpResponse AnalysesBusyResponse() {
  HttpResponse busy = JsonErrorResponse(503, "busy", AnalysesBusySentence());
  busy.AddHeader("Retry-After", std::to_string(kAnalysisRetrySeconds));
  return busy;
}

HttpResponse AnswerWithReport(const ReportRequest& reportRequest,
                              const std::function<HttpResponse(ReportResult&)>& answer) {
  ReportResult result;
  switch (ServeSharedReport(analysisJob, reportCacheLock, analysisLock, result, reportRequest)) {
    case SharedReport::Served:
      return answer(result);
    case SharedReport::Failed:
      return SourceErrorResponse(result);
    case SharedReport::Busy:
      return AnalysesBusyResponse();
    // No job to run the analysis means the role has stopped, which is answered after the switch.
    case SharedReport::NoJob:
      break;
  }
  return RoleStoppedResponse();
}

HttpResponse WithReport(const HttpRequest& request, ReportRequest& reportRequest,
                        const std::function<HttpResponse(ReportResult&)>& answer) {
  std::string error;
  // A bad window ends here with a 400, before the report service is asked.
  if (!ParseWindow(request, reportRequest, error)) {
    return JsonErrorResponse(400, "badWindow", error);
  }
  return AnswerWithReport(reportRequest, answer);
}

HttpResponse ReportRoute(const HttpRequest& request, const char* chapter) {
  ReportRequest reportRequest;
  SourceSetFromRequest(reportRequest, request);
  // Must agree with the callback below: the whole report is sent from result.json, while a piece
  // is cut from the parsed result.report.
  reportRequest.textOnly = chapter == nullptr;
  if (chapter != nullptr) reportRequest.parts = ChapterParts({chapter});
  // The callback copies the pointer, not the text, so `chapter` must stay valid until the answer
  // is built.
  return WithReport(request, reportRequest, [chapter](ReportResult& result) {
    if (chapter == nullptr) return SharedJsonResponse(std::move(result.json));
    JsonValue piece;
    if (!CutPiece(*result.report, chapter, piece)) return JsonErrorResponse(404, "noSuchChapter", chapter);
    return JsonResponse(JsonToText(piece));
  });
}

}  // namespace tarv::net
