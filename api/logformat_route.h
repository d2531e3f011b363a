#pragma once

// POST /api/logformat: tries a custom access-log format (an nginx log_format,
// an Apache LogFormat or a configuration holding one) and, optionally, how a
// sample line splits into its columns. Nothing is stored.

#include "net/http_message.h"

namespace tarv::net {

HttpResponse LogFormatRoute(const HttpRequest& request);

}  // namespace tarv::net
