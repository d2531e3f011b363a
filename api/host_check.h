#pragma once

// A role that listens on the loopback alone serves this machine's own
// browser and programs. A page of another site can reach it by a name of its
// own that it points at 127.0.0.1 (DNS rebinding); such a request names that
// other host in its Host header, and is refused.

#include "net/http_message.h"

namespace tarv::net {

// True when the request may be answered: the role listens on other addresses
// too, the request names no host (no browser sends it so), or the Host is
// localhost, a loopback address or this machine's name, with or without a
// port.
bool HostAllowed(const HttpRequest& request);

// The 421 answer to a request HostAllowed refuses.
HttpResponse WrongHostResponse(const HttpRequest& request);

}  // namespace tarv::net
