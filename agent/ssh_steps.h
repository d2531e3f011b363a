#pragma once

namespace tarv::net {

// Puts the fetch of logs over SSH and its cache root into the agent's step
// table; a stopping agent ends a running ssh at once.
void RegisterSshSteps();

}  // namespace tarv::net
