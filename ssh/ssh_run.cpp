/*
 * Runs a prepared ssh command as a child process and turns its outcome into a success flag, an
 * error sentence and, where there is one, the remote command's exit code. RunSsh sends standard
 * output to a file and RunSshCapture collects it in memory; both go through Run, which sets the
 * limits, the cancel check and the password environment. RemoteCode then separates failures of the
 * remote command from those of ssh itself.
 */
#include <charconv>
#include <string>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/processes/child_process.h"
#include "ssh/ssh_runner.h"

namespace tarv {
namespace {

void TrimLineEnds(std::string& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

// The silence a run is allowed: the options' time-out, or for tests under a
// platform root TARV_SSH_SILENCE_SECONDS, so a check waits seconds.
int32_t SilenceSeconds(const SshOptions& options) {
  if (platform::PlatformRoot().empty()) return options.timeoutSeconds;
  const std::string given = platform::GetEnv("TARV_SSH_SILENCE_SECONDS").value_or("");
  int32_t seconds = 0;
  auto [end, code] = std::from_chars(given.data(), given.data() + given.size(), seconds);
  // The whole text must be a positive number: "5" is used, while "5s", "0" and an unset variable
  // fall back to the options' time-out.
  return code == std::errc() && end == given.data() + given.size() && seconds > 0 ? seconds : options.timeoutSeconds;
}

// One run with standard output in `file`, or captured when `file` is null
// and `capture` is set.
bool Run(const std::vector<std::string>& command, const platform::ChildOutputFile* file, bool capture,
         const SshOptions& options, platform::ChildOutcome& outcome, std::string& error) {
  if (command.empty()) {
    error = "that is not an ssh target that can be used";
    return false;
  }
  platform::ChildSpec spec;
  spec.argv = command;
  spec.outputFile = file;
  spec.captureOutput = capture;
  spec.outputLimit = kSshCaptureLimit;
  // Read once, so that the error sentence below names the same limit the child ran with.
  const int32_t silence = SilenceSeconds(options);
  spec.timeoutSeconds = silence;
  spec.deadlineCountsSilence = true;
  spec.cancelled = options.cancelled;
  if (!options.password.empty()) {
    spec.environment = BuildAskpassEnvironment(options.password);
    spec.ownEnvironment = true;
  }
  std::string startError;
  bool started = platform::RunChild(spec, outcome, &startError);
  // The entries carry the password helper's settings, so they are wiped before any return, also
  // when the child did not start.
  for (std::string& entry : spec.environment) platform::WipeBytes(entry);
  if (!started) {
    error = startError == "noPipe" ? "cannot start ssh (no pipe)"
                                   : "cannot start ssh (" + startError + "); install the OpenSSH client";
    return false;
  }
  // Time-out and cancellation are tested before the exit code, so that they get their own sentence
  // instead of a message about how the ended child exited.
  if (outcome.timedOut) {
    error = "ssh did not answer within " + std::to_string(silence) + " s";
    return false;
  }
  if (outcome.cancelled) {
    error = "the ssh run was stopped";
    return false;
  }
  if (outcome.exitCode != 0) {
    std::string text = outcome.errorOutput;
    TrimLineEnds(text);
    error = !text.empty() ? text : "ssh stopped with code " + std::to_string(outcome.exitCode);
    return false;
  }
  return true;
}

// The remote command's own failure code: ssh itself fails with 255, and a
// run that timed out, was stopped or never started has none.
int RemoteCode(bool ok, const platform::ChildOutcome& outcome) {
  // Codes above 128 are what a shell reports for a command killed by a signal, so they are not
  // passed on either. A 3 from CheckedTailCommand or a 1 from find comes through unchanged, and
  // 255 becomes -1.
  if (ok || outcome.timedOut || outcome.cancelled || outcome.exitCode == 255 || outcome.exitCode > 128) return -1;
  return outcome.exitCode;
}

}  // namespace

bool RunSsh(const std::vector<std::string>& command, const platform::ChildOutputFile* standardOutput,
            const SshOptions& options, std::string& errorText, std::string& error, int* remoteCode) {
  platform::ChildOutcome outcome;
  bool ok = Run(command, standardOutput, false, options, outcome, error);
  // Appended, not assigned: text the caller already holds stays in front, and the stream is added
  // on success too, untrimmed.
  errorText += outcome.errorOutput;
  if (remoteCode != nullptr) *remoteCode = RemoteCode(ok, outcome);
  return ok;
}

bool RunSshCapture(const std::vector<std::string>& command, const SshOptions& options, std::string& output,
                   std::string& error, int* remoteCode) {
  platform::ChildOutcome outcome;
  bool ok = Run(command, nullptr, true, options, outcome, error);
  // This must precede the size check. Once `ok` is cleared there, a cut answer with exit code 0
  // would be reported as remote code 0 instead of -1.
  if (remoteCode != nullptr) *remoteCode = RemoteCode(ok, outcome);
  if (ok && outcome.outputCut) {
    error = "ssh answered more than " + std::to_string(kSshCaptureLimit >> 20) + " MB";
    ok = false;
  }
  // The output is handed over on failure as well, because ListRemoteFiles uses what find printed
  // before it ended with 1.
  output += outcome.output;
  return ok;
}

}  // namespace tarv
