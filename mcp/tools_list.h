#pragma once

// The eleven MCP tools as a client sees them: one JSON array compiled in.

#include <string_view>

namespace tarv {

std::string_view BuiltInToolsList();

}  // namespace tarv
