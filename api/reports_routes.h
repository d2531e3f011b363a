/*
 * Declares the handlers that the route table calls to list, save, run and download scheduled
 * reports.
 */
#pragma once

// The scheduled-report routes.

#include <string>

#include "net/http_message.h"

namespace tarv::net {

HttpResponse ReportsSaveRoute(const HttpRequest& request);
std::string ReportsListRoute();
HttpResponse ReportsRunRoute(const HttpRequest& request);
HttpResponse ReportFileRoute(const HttpRequest& request);

}  // namespace tarv::net
