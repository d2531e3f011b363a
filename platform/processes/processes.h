#pragma once

// The other processes of the machine, read from /proc, and the signals that
// ask them to end.

#include <cstdint>
#include <string>
#include <vector>

namespace tarv::platform {

struct ProcessEntry {
  int pid = 0;
  uint32_t uid = 0;               // the real user the process runs as
  std::string name;               // the kernel's short name of its program (readable for every process)
  std::string exe;                // the executable's full path; empty when it cannot be read
  std::string folder;             // its working folder; empty when it cannot be read
  std::vector<std::string> args;  // the arguments after the program's name
};

int CurrentProcessId();

// Every process that can be read now, this one included; false when /proc
// cannot be listed.
bool ListProcesses(std::vector<ProcessEntry>& processes, std::string* error = nullptr);

// One process by its id; false when it does not exist (any more).
bool ReadProcess(int pid, ProcessEntry& entry);

// True while the process exists and has not ended (a zombie counts as ended).
bool ProcessAlive(int pid);

// SIGTERM or SIGKILL to one process; false with the errno word
// ("accessDenied" for another user's process).
bool AskProcessToEnd(int pid, std::string* error = nullptr);
bool KillProcess(int pid, std::string* error = nullptr);

// Waits until the process has ended or `millis` have passed; true when it ended.
bool WaitForProcessEnd(int pid, int millis);

// The account's user id: a name from the password database, or a number;
// false when there is no such account.
bool LookUpAccount(const std::string& name, uint32_t& uid);

}  // namespace tarv::platform
