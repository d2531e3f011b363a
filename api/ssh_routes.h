#pragma once

// The SSH password routes.

#include <string>

#include "net/http_message.h"

namespace tarv::net {

HttpResponse SshPasswordRoute(const HttpRequest& request);
std::string SshTargetsRoute();
HttpResponse SshCheckRoute(const HttpRequest& request);

}  // namespace tarv::net
