#pragma once

// The setup and update routes.

#include <string>

#include "net/http_message.h"

namespace tarv::net {

std::string SetupJson();
HttpResponse SetupApplyRoute(const HttpRequest& request);
std::string UpdateRoute();
// The setup role stored on this machine; empty when none.
std::string StoredSetupRole();

}  // namespace tarv::net
