#pragma once

// The word a report writes for an advice severity.

#include <cstdint>

namespace tarv {

// "info", "warning", "critical"; "none" for anything else, such as the -1 of
// a report without advice.
inline const char* SeverityWord(int64_t severity) {
  switch (severity) {
    case 0:
      return "info";
    case 1:
      return "warning";
    case 2:
      return "critical";
    default:
      return "none";
  }
}

}  // namespace tarv
