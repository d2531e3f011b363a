#pragma once

// An agent to pull from as the command line gives it.

#include <string>

#include "net/server_options.h"

namespace tarv::net {

// "address=KEY[#FINGERPRINT]" or "address KEY[#FINGERPRINT]": the first blank
// separates, else the last "="; the fingerprint is upper-cased without ":"
// or blanks. False when the address or the key is missing.
bool ParsePullSpec(const std::string& text, AgentSpec& out);

}  // namespace tarv::net
