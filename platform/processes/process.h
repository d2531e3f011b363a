#pragma once

// Other programs started by this one: always with an argument vector, never
// through a shell, so no text given to them can become a command.

#include <string>
#include <vector>

namespace tarv::platform {

// Runs the program argv[0] (looked up on PATH when it holds no "/") with the
// arguments, standard input and output on /dev/null and standard error
// shared, and waits for it. `exitStatus` is its exit code, or 128 plus the
// signal that ended it. False (with an errno word) when it could not be started.
bool RunProgram(const std::vector<std::string>& argv, int& exitStatus, std::string* error = nullptr);

// Starts the program the same way in a session of its own and does not wait
// for it to end: it runs on after this process ends and is never left a
// zombie. For `watchSeconds` it is watched: one that ends with a failure
// within that time gives false with "programFailed"; one that ends well or
// still runs, true. True also when it was started and not watched.
bool StartProgram(const std::vector<std::string>& argv, std::string* error = nullptr, double watchSeconds = 0);

// Runs the program like RunProgram, its standard error dropped, and keeps
// what it writes on standard output, at most `limit` bytes of it. One that
// runs past `timeoutSeconds` is killed with its group and ends with 128 +
// SIGKILL.
inline constexpr double kProgramOutputSeconds = 60;
bool RunProgramOutput(const std::vector<std::string>& argv, int& exitStatus, std::string& output,
                      std::string* error = nullptr, size_t limit = 1 << 20,
                      double timeoutSeconds = kProgramOutputSeconds);

// What a detached program gets besides its arguments.
struct DetachedStart {
  std::vector<std::string> environment;  // NAME=value pairs added to this process's own
  std::string folder;                    // its working folder; empty keeps this one
  // The account it runs as (its groups, HOME, USER and LOGNAME with it);
  // empty: this process's.
  std::string account;
};

// Starts the program (looked up on PATH when it holds no "/") in a session of
// its own with all three standard streams on /dev/null, not waited for and
// never left a zombie; `pid` is its process id. False with an errno word when
// it could not be started.
bool StartDetached(const std::vector<std::string>& argv, const DetachedStart& how, int& pid,
                   std::string* error = nullptr);

}  // namespace tarv::platform
