#pragma once

// How a tarv started by hand (agent, server, settings screen) is asked to
// stop: each listens on a socket of its own in the user's runtime folder;
// `tarv --stop`, the settings screen's quit route and the installers' close
// step send it a message there. SIGTERM and SIGINT end the wait too.

#include <string>

namespace tarv::net {

// Starts listening on this process's socket, on a thread of its own; does
// nothing while one listens. Call it after the role started and with the
// stop signals blocked (BlockStopSignals) before any thread was started.
void StartCloseWindow();

// Blocks until a stop message or a stop signal arrives, then stops
// listening. Ended by SIGTERM from outside while an installation holds the
// installer lock, the instance notes itself for the restart step first.
void WaitForCloseRequest();

// Asks every hand-started tarv of this user to stop (this one included);
// the number of instances that took the message.
int AskRunningToStop();

// Empty while this user's runtime folder is missing or this user's own;
// else the sentence that says whose it is and what to do. A folder another
// user made first (in /tmp, say) could hand out sockets that are not ours,
// and ours could not be made there.
std::string RuntimeFolderProblem();

// While an installation holds the installer lock, adds this instance to the
// workers the restart step starts again.
void NoteSelfForRestart();

// The socket of one process of a user, and the installer lock file that a
// package installer holds (with flock) while it replaces the program.
std::string CloseSocketPath(uint32_t uid, int pid);
std::string InstallerLockPath();

// The message that asks an instance to stop, and the one that closes it as
// an installer does (noting it for restart while an installation runs).
inline constexpr char kStopMessage[] = "stop";
inline constexpr char kCloseMessage[] = "close";

}  // namespace tarv::net
