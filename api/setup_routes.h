#pragma once

// First-time setup and the update check over the API: GET /api/setup (the
// setup document), POST /api/setup (apply or clear a role) and /api/update.

#include <string>

#include "net/http_message.h"

namespace tarv::net {

std::string SetupJson();
HttpResponse SetupApplyRoute(const HttpRequest& request);
std::string UpdateRoute();

}  // namespace tarv::net
