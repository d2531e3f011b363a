#pragma once

// The pairing routes.

#include <string>

#include "net/http_message.h"

namespace tarv::net {

HttpResponse PairRoute(const HttpRequest& request);
HttpResponse PairKeyMakeRoute(const HttpRequest& request);
std::string PairKeysRoute();

}  // namespace tarv::net
