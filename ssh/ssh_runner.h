#pragma once

// The system's OpenSSH client run as a child process, one process per remote
// command, with this program as its password helper when a password is given.
// The command is an argument vector: no text of a target, a path or an option
// ever passes through a local shell.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ssh_target.h"
#include "platform/processes/child_process.h"

namespace tarv {

// The settings of one ssh run.
struct SshOptions {
  std::string keyFile;         // empty: the client's default identities
  std::string knownHostsFile;  // empty: the client's default
  std::string password;        // empty: key authentication only
  bool batch = false;          // without a password, batch mode is forced
  int32_t timeoutSeconds = 60;  // the longest silence of a run
  // Asked while ssh runs; true ends the run at once (a stopping agent).
  std::function<bool()> cancelled;
};

// One argument for the remote POSIX shell, in single quotes.
std::string ShellQuote(std::string_view argument);

// The ssh client, looked up on PATH.
std::string SshExePath();

// The whole command: -p, -i, UserKnownHostsFile, StrictHostKeyChecking,
// ConnectTimeout, NumberOfPasswordPrompts or BatchMode, "--", the destination
// and the remote command. Empty when the target's user or host may not reach
// the client.
std::vector<std::string> BuildSshCommand(const SshTarget& target, const SshOptions& options,
                                         std::string_view remoteCommand);

// The environment of a run with a password: this process's environment
// without any SSH_ASKPASS, SSH_ASKPASS_REQUIRE or TARV_ASKPASS (in any letter
// case), then those three pointing ssh at this program, sorted ignoring case.
// The caller wipes it after the run.
std::vector<std::string> BuildAskpassEnvironment(std::string_view password);

// Runs one ssh process with its standard output in `standardOutput`
// (/dev/null when null). `errorText` receives its error stream; on false
// `error` holds a sentence. A run ends when ssh sends nothing for
// `timeoutSeconds`. `remoteCode`, when given, receives the remote command's
// own exit code on a failure that ssh itself did not cause, else -1.
bool RunSsh(const std::vector<std::string>& command, const platform::ChildOutputFile* standardOutput,
            const SshOptions& options, std::string& errorText, std::string& error, int* remoteCode = nullptr);

// Like RunSsh, with the standard output collected into `output` (at most
// kSshCaptureLimit bytes; more is an error).
constexpr uint64_t kSshCaptureLimit = 64u << 20;
bool RunSshCapture(const std::vector<std::string>& command, const SshOptions& options, std::string& output,
                   std::string& error, int* remoteCode = nullptr);

}  // namespace tarv
