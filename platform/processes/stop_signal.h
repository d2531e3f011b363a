#pragma once

// A role started by hand runs until the user or the system asks it to stop.

namespace tarv::platform {

// Blocks SIGTERM and SIGINT for this thread and every thread started after
// it, so that the signals wait for WaitForStopSignal; call it before starting
// threads.
void BlockStopSignals();

// Waits until SIGTERM or SIGINT arrives; returns the signal's number.
int WaitForStopSignal();

// True for SIGTERM: a request from another program or the system, where
// SIGINT is the user's Ctrl+C.
bool IsTerminateSignal(int signal);

}  // namespace tarv::platform
