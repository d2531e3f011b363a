#pragma once

// What the agent's files share inside the agent: the lock of the agent
// record, the stop signal of its thread and the list of logs whose format was
// not recognised.

#include <atomic>
#include <mutex>
#include <cstdint>
#include <string>

#include "agent/agent.h"

namespace tarv::net {

// The agent record itself; only under AgentLock().
AgentState& SharedAgentState();
std::mutex& AgentLock();

// The stop signal of a running agent thread. Without one (a single round
// from the command line) nothing ever asks a round to stop.
bool StopRequested();
// The flag a scan watches to end early; set together with the signal.
const std::atomic<bool>* StopFlag();
// Waits up to the given seconds; true when the stop signal came.
bool WaitForStop(double seconds);
// Arms a fresh signal (StartAgent), sets it (StopAgent), forgets it.
void ArmStop();
void SignalStop();
void DisarmStop();

// The pause the processor share asks for now, with a duty cycle in force
// (the kernel could not be asked to cap the process); 0 otherwise.
double DutyCyclePause();
void SetDutyCycle(int percent);  // 0: none

// A log whose format was not recognised is left alone until it is written
// to again after the failure.
bool SkipUnrecognized(const std::string& path, int64_t mtime);
void NoteUnrecognized(const std::string& path, int64_t since);

}  // namespace tarv::net
