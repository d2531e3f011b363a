#pragma once

// A child program run to its end under one deadline: its standard error (and,
// when asked, its standard output) read through pipes while it runs, the
// whole process group killed and reaped when the deadline passes. Started with
// an argument vector, never through a shell.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarv::platform {

// A file a child writes its standard output into; links are not followed.
class ChildOutputFile {
 public:
  ChildOutputFile() = default;
  ChildOutputFile(const ChildOutputFile&) = delete;
  ChildOutputFile& operator=(const ChildOutputFile&) = delete;
  ~ChildOutputFile();

  // Appends to an existing file, or creates or empties it; the file is for
  // its owner alone (0600), as what a child writes may be private.
  bool Open(const std::string& path, bool append, std::string* error = nullptr);
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  void Close();

 private:
  int fd_ = -1;
};

struct ChildSpec {
  // argv[0] is looked up on PATH when it holds no "/".
  std::vector<std::string> argv;
  // NAME=value entries that replace the environment when `ownEnvironment`.
  std::vector<std::string> environment;
  bool ownEnvironment = false;
  // Standard input shared with this process; else /dev/null.
  bool inheritInput = false;
  // Standard output: this file, else captured when `captureOutput`, else
  // /dev/null.
  const ChildOutputFile* outputFile = nullptr;
  bool captureOutput = false;
  // Bytes kept of each stream; what comes beyond is read and dropped, and
  // `outputCut` / `errorCut` say so.
  uint64_t outputLimit = 64u << 20;
  uint64_t errorLimit = 64u << 10;
  // The deadline for the whole run, from start to reaping; with
  // `deadlineCountsSilence`, for the time since the child last sent a byte
  // (on either stream or into the output file), so a long copy that keeps
  // streaming is never cut.
  double timeoutSeconds = 60;
  bool deadlineCountsSilence = false;
  // Asked while the child runs; true ends the run as a time-out would.
  std::function<bool()> cancelled;
};

struct ChildOutcome {
  bool timedOut = false;
  bool cancelled = false;
  bool outputCut = false;
  bool errorCut = false;
  // The exit code, or 128 plus the signal that ended the child.
  int exitCode = 0;
  std::string output;
  std::string errorOutput;
};

// Runs the child to its end. False (with an errno word, or "noPipe") when it
// could not be started; a child that ran reports through `outcome`.
bool RunChild(const ChildSpec& spec, ChildOutcome& outcome, std::string* error = nullptr);

// This process's environment as NAME=value entries.
std::vector<std::string> EnvironmentEntries();

}  // namespace tarv::platform
