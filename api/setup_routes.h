#pragma once

// First-time setup and the update check over the API: GET /api/setup (the
// setup document), POST /api/setup (apply or clear a role) and /api/update.

#include <string>

#include "config/setup.h"
#include "net/http_message.h"

namespace tarv::net {

// The setup role stored on this machine (empty when none), which the audit
// trail names as the target of a setup request.
using tarv::StoredSetupRole;

std::string SetupJson();
HttpResponse SetupApplyRoute(const HttpRequest& request);
std::string UpdateRoute();

}  // namespace tarv::net
