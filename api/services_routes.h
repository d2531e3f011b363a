#pragma once

// The services routes.

#include <string>

#include "net/http_message.h"

namespace tarv::net {

HttpResponse ServicesActionRoute(const HttpRequest& request);
std::string ServicesRoute();

}  // namespace tarv::net
