#pragma once

// Whether a change that the page's cookie authenticates was sent by the page
// itself: another page in the same browser (another port of this host is the
// same site) can make the browser send the cookie, but not with a JSON body
// and this role's own origin.

#include "net/http_message.h"

namespace tarv::net {

// Content-Type application/json, and Origin equal to this role's scheme and
// the request's Host (or, without Origin, Sec-Fetch-Site: same-origin).
bool FromThePageItself(const HttpRequest& request);

}  // namespace tarv::net
