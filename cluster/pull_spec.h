#pragma once

// An agent to pull from as the command line gives it.

#include <string>

#include "net/server_options.h"

namespace tarv::net {

// "address[:port]=KEY[#FINGERPRINT]"; false when the address or the key is
// missing, the port is not a number from 1 to 65535, or the text holds a blank.
bool ParsePullSpec(const std::string& text, AgentSpec& out);

}  // namespace tarv::net
