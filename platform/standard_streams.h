#pragma once

// Raw reads of standard input and whole writes to standard output, for a
// program that talks a protocol over them.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarv::platform {

// Up to `size` bytes as they arrive; 0 at the end of the input, -1 on an error.
int64_t ReadStandardInput(char* buffer, size_t size);

// Writes every byte, repeating short writes; false when a write fails or
// writes nothing.
bool WriteStandardOutput(std::string_view bytes);

}  // namespace tarv::platform
