#pragma once

// The two answers every role gives before any key is checked: the report
// page (its own key rule: the query once, then the cookie) and /api/hello.

#include "net/http_message.h"

namespace tarv::net {

// The report page, with the report of the request's sources when it names
// any, and the cookie when the query carried the key.
HttpResponse PageRoute(const HttpRequest& request);

// {"tool","version","auth","role","tls"[,"thumbprint"]}
HttpResponse HelloRoute();

}  // namespace tarv::net
