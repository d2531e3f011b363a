#pragma once

// The remote-configuration relay.

#include "net/http_message.h"

namespace tarv::net {

HttpResponse RemoteRoute(const HttpRequest& request);

}  // namespace tarv::net
