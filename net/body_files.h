#pragma once

// Paths whose keyed bodies may be large: such a body goes to a file as it
// arrives instead of into memory, within a bound the path's owner gives for
// the key that sends it. Every other body is read into memory and bounded by
// kMaxBodyBytes, or its path's smaller bound.

#include <cstdint>
#include <functional>
#include <string>

#include "net/http_message.h"

namespace tarv::net {

// Decides from the head where a keyed body of `declared` bytes goes: true
// with the folder its file is made in; false with the answer that refuses it
// before any of it is read. Called on the thread that serves every
// connection, so it only looks, it never waits.
using BodyFileCheck =
    std::function<bool(const std::string& token, uint64_t declared, std::string& folder, HttpResponse& refusal)>;

// Installs (or, with an empty function, removes) the check of a path.
void SetPathBodyFile(const std::string& path, BodyFileCheck check);
// The check installed for a path; an empty function when none is.
BodyFileCheck BodyFileCheckFor(const std::string& path);

}  // namespace tarv::net
