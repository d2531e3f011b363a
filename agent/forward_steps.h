#pragma once

namespace tarv::net {

// Hands the agent round the log forwarder and the status of the forwarder
// and the ETW listener, gives the settings' live test the forwarder's test,
// and has the forwarder's failures said once each on standard error. The
// forwarder sits below the agent and cannot name its table.
void RegisterForwardSteps();

}  // namespace tarv::net
