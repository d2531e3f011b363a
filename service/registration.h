#pragma once

namespace tarv::net {

// Lets the setup steps ask whether a service is installed and running.
void RegisterServiceSteps();

}  // namespace tarv::net
