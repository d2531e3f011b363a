/*
 * Answers the three ninja routes when the feature is not enabled: setting and checking get a 404
 * with the asked path, reading gets a fixed JSON error.
 */
#include "api/ninja_routes.h"

namespace tarv::net {
namespace {

constexpr char kNotEnabled[] = R"({"error":"notEnabled","detail":"not enabled in this build"})";

HttpResponse NotEnabled(const HttpRequest& request) {
  return JsonErrorResponse(404, "noSuchRoute", request.path);
}

}  // namespace

HttpResponse NinjaSetRoute(const HttpRequest& request) { return NotEnabled(request); }
std::string NinjaRoute() { return kNotEnabled; }
HttpResponse NinjaCheckRoute(const HttpRequest& request) { return NotEnabled(request); }

}  // namespace tarv::net
