#pragma once

// The two answers every role gives before any key is checked: the report
// page (its own key rule: the query, a posted key, or a session's cookie) and
// /api/hello.

#include "net/http_message.h"

namespace tarv::net {

// The field token of a POST's form body, read as a query string is: the key
// the page trades for a session.
std::string PostedKey(const HttpRequest& request);

// The report page, with the report of the request's sources when it names
// any, opened by the key in the query or a session's cookie; a POST of the
// key trades it for a session instead.
HttpResponse PageRoute(const HttpRequest& request);

// {"tool","version","auth","role","tls"[,"thumbprint"]}
HttpResponse HelloRoute();

}  // namespace tarv::net
