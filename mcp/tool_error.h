#pragma once

// A tool's failure: its message becomes the text of a result with isError.

#include <string>

namespace tarv {

struct ToolError {
  std::string message;
};

}  // namespace tarv
