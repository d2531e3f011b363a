#include "api/ninja_routes.h"
#include "api/reports_routes.h"
#include "api/services_routes.h"

namespace tarv::net {
namespace {

constexpr char kNotEnabled[] = R"({"error":"notEnabled","detail":"not enabled in this build"})";

HttpResponse NotEnabled(const HttpRequest& request) {
  return JsonErrorResponse(404, "noSuchRoute", request.path);
}

}  // namespace

HttpResponse ReportsSaveRoute(const HttpRequest& request) { return NotEnabled(request); }
std::string ReportsListRoute() { return kNotEnabled; }
HttpResponse ReportsRunRoute(const HttpRequest& request) { return NotEnabled(request); }
HttpResponse ReportFileRoute(const HttpRequest& request) { return NotEnabled(request); }

HttpResponse NinjaSetRoute(const HttpRequest& request) { return NotEnabled(request); }
std::string NinjaRoute() { return kNotEnabled; }
HttpResponse NinjaCheckRoute(const HttpRequest& request) { return NotEnabled(request); }

HttpResponse ServicesActionRoute(const HttpRequest& request) { return NotEnabled(request); }
std::string ServicesRoute() { return kNotEnabled; }

}  // namespace tarv::net
