#pragma once

// The NinjaOne routes.

#include <string>

#include "net/http_message.h"

namespace tarv::net {

HttpResponse NinjaSetRoute(const HttpRequest& request);
std::string NinjaRoute();
HttpResponse NinjaCheckRoute(const HttpRequest& request);

}  // namespace tarv::net
