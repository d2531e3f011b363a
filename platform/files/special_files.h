#pragma once

// Output targets that are not regular files: a device or a FIFO is written
// to directly, since it cannot be replaced by renaming.

#include <string>
#include <string_view>

namespace tarv::platform {

// True when the path (links followed) exists and is neither a regular file
// nor a folder: a device, a FIFO, a socket.
bool IsSpecialFile(const std::string& path);

// Opens the existing file for writing (never creating or truncating it) and
// writes every byte. False with an errno word.
bool WriteToSpecialFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

}  // namespace tarv::platform
