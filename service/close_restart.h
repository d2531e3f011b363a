#pragma once

// The installers' close and restart protocol: before a file copy, whatever
// runs from an installation folder steps aside and is remembered; after it,
// what was remembered starts again.

#include <string>
#include <string_view>
#include <vector>

#include "platform/processes/processes.h"

namespace tarv::net {

// The close step: services are stopped through the service manager, other
// instances of the folder's program are asked to stop (their stop message,
// then SIGTERM) and ended after ten seconds. `remember` keeps the workers
// for the restart step; without it the store is forgotten. The number of
// instances handled.
int CloseForUpdate(const std::string& folder, bool remember);

// The restart step: what the close step remembered within the hour is
// started again: services by name, and a process of the system account as
// the program that ran, in its working folder, when root alone may change
// that program and its folders. The number of services and processes
// started.
int RestartAfterUpdate(const std::string& folder);

// Whether a tarv whose program could not be read runs on, as another user's
// instance does, judged from its state now: one that is ending loses its
// program link when it lets go of its memory, some time before it leaves the
// process list, and is already marked as ending by then.
bool StillRunning(int pid);

// The arguments of a process as one command line (see JoinCommandLine).
std::string ArgumentsOf(const std::vector<std::string>& args);

// What of an option's value is a secret: all of it (a key, a pairing code, a
// webhook address that carries a token), or the key of "address=KEY#pin".
enum class SecretValue { None, Whole, PullKey };

// The command line's option table marks the options whose values are
// secrets; each program hands its reading of that mark over at its start.
// Until then every value that follows an option counts as a secret.
void SetSecretValueOf(SecretValue (*secretValueOf)(std::string_view option));

// The command line as the update log keeps it: the secret values, whole or
// the key of a --pull, read kHiddenValue.
std::string LoggedArguments(const std::string& arguments);
inline constexpr char kHiddenValue[] = "(hidden)";

// True when the arguments, lowered and with one blank around them, hold
// " <option> ".
bool HasOption(const std::string& arguments, const char* option);

// The absolute form of a path.
std::string FullPathOf(const std::string& path);

// The user of a process in the form the worker list keeps ("0" is the
// system account).
std::string ProcessUserSid(uint32_t uid);

// What the worker list keeps of an instance: "account|" + user + "|" +
// arguments, or for the system account "system|" + the command line of its
// real program, its working folder and its arguments.
std::string WorkerEntry(const platform::ProcessEntry& process);

// The service steps of the protocol, each with the line it logs.
bool StopServiceLogged(const std::string& name, std::string& line);
bool StartServiceLogged(const std::string& name, std::string& line);

// The file name of the program in its installation folder.
inline constexpr char kProgramFileName[] = "tarv";
// The user of the system account as ProcessUserSid gives it.
inline constexpr char kSystemSid[] = "0";

}  // namespace tarv::net
