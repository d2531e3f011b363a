#pragma once

// /api/search: one page of the log lines that match a query, scanned here,
// or on a server asked about a site, gathered from the site's agents.

#include <cstdint>
#include <string>

#include "net/http_message.h"

namespace tarv::net {

HttpResponse SearchRoute(const HttpRequest& request);

// The server's fan-out to the agents of a site's machines.
HttpResponse ClusterSearch(const HttpRequest& request, const std::string& query, uint64_t skip,
                           uint64_t limit);

// A number read as strtol reads it in base 10, clamped to the 32-bit range.
int64_t ReadLooseInteger(const std::string& text);

}  // namespace tarv::net
