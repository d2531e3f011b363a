#pragma once

// The one form of an agent's address: "host[:port]" or
// "http[s]://host[:port]", nothing after it. A path, query or fragment would
// let a request that carries the agent's key go somewhere else on that host.

#include <string_view>

namespace tarv {

// A host is a name of letters, digits, ".", "-" and "_", or an IPv6 literal
// in brackets; without a scheme a bare IPv6 literal (no port) counts too.
// The port is 1 to 65535. After a scheme, trailing "/" are allowed (the root).
bool IsAgentAddress(std::string_view address);

}  // namespace tarv
