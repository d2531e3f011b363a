#pragma once

// The address and key of an agent to pull from, as --pull gives them.

#include <string>

#include "net/server_options.h"

namespace tarv::net {

// "address=KEY[#FINGERPRINT]" or "address KEY[#FINGERPRINT]": the first blank
// separates, else the last "="; the fingerprint is upper-cased without ":"
// or blanks. False when the key is missing or the address is not
// host[:port] or scheme://host[:port].
bool ParsePullSpec(const std::string& text, AgentSpec& out);

}  // namespace tarv::net
