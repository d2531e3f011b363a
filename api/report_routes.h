#pragma once

// The report of a request's sources, whole or one piece of it, through the
// role's report service and its cache of four reports.

#include <functional>

#include "net/http_message.h"
#include "report/service/report_service.h"

namespace tarv::net {

// `chapter` null: the whole report; "advice", or a chapter's id.
HttpResponse ReportRoute(const HttpRequest& request, const char* chapter = nullptr);

// Makes the report of `reportRequest` (its window read from the request) and
// answers with `answer`, which runs under analysisLock while the cached report
// it reads is held; a bad window, a stopped role or a failed report is
// answered without it.
HttpResponse WithReport(const HttpRequest& request, ReportRequest& reportRequest,
                        const std::function<HttpResponse(ReportResult&)>& answer);

// Answered when a request finds the role stopped under analysisLock.
HttpResponse RoleStoppedResponse();

}  // namespace tarv::net
