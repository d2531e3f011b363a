#pragma once

// The report of a request's sources, whole or one piece of it, through the
// role's report service and its cache of four reports.

#include "net/http_message.h"

namespace tarv::net {

// `chapter` null: the whole report; "advice", or a chapter's id.
HttpResponse ReportRoute(const HttpRequest& request, const char* chapter = nullptr);

// Answered when a request finds the role stopped under analysisLock.
HttpResponse RoleStoppedResponse();

}  // namespace tarv::net
