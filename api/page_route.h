#pragma once

// The two answers every role gives before any key is checked: the report
// page (its own key rule: the query, a posted key, or a session) and
// /api/hello.

#include "net/http_message.h"

namespace tarv::net {

// The field token of a POST's form body, read as a query string is: the key
// the page trades for a session.
std::string PostedKey(const HttpRequest& request);

// What a request of the page may see: the page with its data (the key in
// the query, or a session's cookie with its header), the shell alone (a live
// session's cookie without its header, as a browser's navigation sends it:
// the page then asks for its data with the header), or nothing.
enum class PageAccess { Whole, Shell, Refused };
PageAccess PageAccessOf(const HttpRequest& request);

// The report page, with the report of the request's sources when it names
// any, as PageAccessOf allows; a POST of the key trades it for a session
// instead.
HttpResponse PageRoute(const HttpRequest& request);

// {"tool","version","auth","role","tls"[,"thumbprint"]}
HttpResponse HelloRoute();

}  // namespace tarv::net
