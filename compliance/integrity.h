#pragma once

// The integrity register of a store.

#include <string>

namespace tarv {

// {"file", "sealed", "changed", "missing", "files": [...]}
std::string IntegrityReport(const std::string& store);

}  // namespace tarv
