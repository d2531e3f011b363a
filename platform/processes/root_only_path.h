#pragma once

// Whether a program is safe for root to run: a process that runs as root
// runs only a program that root owns, in folders only root can change.

#include <string>

namespace tarv::platform {

// The path with every link followed and no "." or ".."; false when it does
// not exist.
bool ResolvedPath(const std::string& path, std::string& resolved);

// True when the path resolves (links followed) to a file that root owns and
// no group or other user may write, in folders of which the same holds, up
// to "/". `resolved` is the real path; on false `offender` names the first
// file or folder that fails (or the path, when it cannot be resolved).
bool RootOnlyPath(const std::string& path, std::string& resolved, std::string& offender);

}  // namespace tarv::platform
