#pragma once

// The receiving end of pushing agents.

#include "net/http_message.h"

namespace tarv::net {

HttpResponse HandleIngest(const HttpRequest& request);
HttpResponse HandleAgentHeartbeat(const HttpRequest& request);
HttpResponse HandleAgentContext(const HttpRequest& request);

}  // namespace tarv::net
