#pragma once

// The report of a request's sources, whole or one piece of it, through the
// role's report service and its cache of four reports.

#include <functional>

#include "net/http_message.h"
#include "report/service/report_service.h"

namespace tarv::net {

// `chapter` null: the whole report; "advice", or a chapter's id.
HttpResponse ReportRoute(const HttpRequest& request, const char* chapter = nullptr);

// The report of `reportRequest` from the role's cache, or made under
// analysisLock when the cache lacks it, answered with `answer`, which runs
// under no lock: the report it reads is shared, and stays while it is held. A
// stopped role or a failed report is answered without it.
HttpResponse AnswerWithReport(const ReportRequest& reportRequest,
                              const std::function<HttpResponse(ReportResult&)>& answer);

// AnswerWithReport with the window of `reportRequest` read from the request; a
// bad window is answered without it.
HttpResponse WithReport(const HttpRequest& request, ReportRequest& reportRequest,
                        const std::function<HttpResponse(ReportResult&)>& answer);

// Answered when a request finds the role stopped under analysisLock.
HttpResponse RoleStoppedResponse();
// 503 "busy" with Retry-After: every analysis turn is taken.
HttpResponse AnalysesBusyResponse();

}  // namespace tarv::net
