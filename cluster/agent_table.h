#pragma once

// The server's table of its agents.

#include <string>

namespace tarv::net {

// {"time", "intervalSeconds", "agents": [...]}
std::string AgentsStatusJson();

}  // namespace tarv::net
