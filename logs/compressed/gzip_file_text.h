#pragma once

// The text of a gzip file read from its start in pieces, for callers that
// hash it or copy part of it and keep no more than a piece in memory.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarv {

// Decodes the gzip file at `path` and hands its text to `take` in order, a
// piece of at most `piece` bytes at a time, until the stream ends or `take`
// answers false. False when the file cannot be opened or its stream is
// damaged or cut short (before `take` stopped it).
bool ReadGzipFileText(const std::string& path, uint64_t piece, const std::function<bool(std::string_view)>& take);

}  // namespace tarv
