#pragma once

// The query parameters every analysing route shares: which sources, the
// comparison sources, the window, and in the server role the server context
// of the site's machines.

#include <cstdint>
#include <string>
#include <vector>

#include "net/http_message.h"
#include "report/service/report_service.h"

namespace tarv::net {

// The error answer of a report that failed; "compare." before the word when
// the comparison sources failed.
HttpResponse SourceErrorResponse(const ReportResult& result);

// The parameter `one` whole, then the ';'-separated pieces of `list`, blanks
// trimmed and empty pieces dropped.
std::vector<std::string> QueryPathList(const HttpRequest& request, const char* one, const char* list);

// since (alone when given), else from and to, into the request's window;
// false with a sentence.
bool ParseWindow(const HttpRequest& request, ReportRequest& out, std::string& error);

// The sources of a request: a site's, else path and paths.
std::vector<std::string> SitePaths(const HttpRequest& request);

// A fresh report request from the query (the window is ParseWindow's).
void SourceSetFromRequest(ReportRequest& out, const HttpRequest& request);

}  // namespace tarv::net
