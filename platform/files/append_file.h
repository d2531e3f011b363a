#pragma once

// Appending whole records to a file that other writers may append to as well.

#include <string>
#include <string_view>

namespace tarv::platform {

// Opens `path` for appending (created with `mode` when missing, links not
// followed) and writes `bytes` with one write call; an existing file of this
// user loses the permission bits beyond `mode`. False with a word in *error.
bool AppendToFile(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                  unsigned mode = 0644);

// As AppendToFile, for a record that is one line: when the file's last line
// has no line feed (a write cut short by a crash), a line feed ends it first,
// so that the record starts a line of its own.
bool AppendLineToFile(const std::string& path, std::string_view line, std::string* error = nullptr,
                      unsigned mode = 0644);

}  // namespace tarv::platform
