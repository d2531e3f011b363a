#pragma once

// A role started by hand runs until the user or the system asks it to stop.

namespace tarv::platform {

// Blocks SIGTERM and SIGINT for this thread and every thread started after
// it, so that the signals wait for WaitForStopSignal; call it before starting
// threads.
void BlockStopSignals();

// Lets SIGTERM and SIGINT end this thread's process again, as they do by
// default; for a command that turns out not to wait for them.
void UnblockStopSignals();

// Waits until SIGTERM or SIGINT arrives; returns the signal's number.
int WaitForStopSignal();

// True for SIGTERM: a request from another program or the system, where
// SIGINT is the user's Ctrl+C.
bool IsTerminateSignal(int signal);

}  // namespace tarv::platform
