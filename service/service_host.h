#pragma once

// The process that the service manager starts for a service: it runs the
// role until the manager asks it to stop, and reports its states on the way.

#include <functional>
#include <string>

namespace tarv::net {

// Runs the service `name` in this process: `start` starts the role (false,
// with why, when it failed; the manager shows why), `stop` stops it. 1 at once, with nothing started, when
// the service manager did not start this process for that service; else 0, or 1 after a failed start.
int RunServiceHost(const std::string& name, const std::function<bool(std::string& why)>& start,
                   const std::function<void()>& stop);

}  // namespace tarv::net
