#pragma once

// /api/summary: the summary file of a request's sources, as --summary writes
// it; the raw bytes, not JSON.

#include "net/http_message.h"

namespace tarv::net {

HttpResponse SummaryRoute(const HttpRequest& request);

}  // namespace tarv::net
