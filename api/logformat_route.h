#pragma once

// The log format test route.

#include "net/http_message.h"

namespace tarv::net {

HttpResponse LogFormatRoute(const HttpRequest& request);

}  // namespace tarv::net
