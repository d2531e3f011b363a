#pragma once

#include <cstddef>

namespace tarv::platform {

// Fills `out` from the system's cryptographic random source; false when it
// cannot deliver all the bytes.
bool RandomBytes(void* out, size_t size);

}  // namespace tarv::platform
