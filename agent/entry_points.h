#pragma once

// The steps of an agent round that other parts of the program provide: the
// context collection, the integrity register, the log forwarder, the push to
// a server and the fetch of logs over SSH, with the status the forwarder and
// the ETW listener show. Each registers its functions here when it is built
// into the program; a step nobody registered does nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "config/ssh_target.h"
#include "net/server_options.h"
#include "scan/sources.h"

namespace tarv::net {

// A log file the round took up, offered to the integrity register.
struct IntegrityCandidate {
  std::string path;
  std::string site;
};

struct IntegrityCounts {
  uint32_t sealed = 0;
  uint32_t present = 0;
  uint32_t changed = 0;
  uint32_t missing = 0;
  std::string saveError;  // why the register could not be saved; empty when it was
};

// How one ssh run of a fetch is made.
struct SshFetchOptions {
  std::string keyFile;
  std::string knownHostsFile;
  std::string password;
  bool batchMode = true;
  int32_t timeoutSeconds = 60;
};

// What the status document shows of the forwarder, read under its lock.
struct ForwardStatus {
  bool enabled = false;
  uint64_t lines = 0;
  uint64_t failures = 0;
  std::string lastError;
  int64_t downSince = 0;  // when the outage in progress began; 0 while messages go
};

// What the status document shows of the ETW listener, read under its lock.
struct EtwStatus {
  bool running = false;
  uint64_t events = 0;
  int64_t since = 0;
};

struct AgentEntryPoints {
  void (*collectContext)(const std::string& store, const std::string& machine,
                         const std::vector<std::string>& logPaths) = nullptr;
  IntegrityCounts (*integrityRound)(const std::string& store, const std::vector<IntegrityCandidate>& candidates,
                                    int keepDays) = nullptr;
  bool (*forwardEnabled)() = nullptr;
  void (*forwardRetry)() = nullptr;
  uint64_t (*forwardFileRange)(const SourceFile& file, uint64_t from, uint64_t to, const std::string& site) = nullptr;
  void (*forwardSkipped)(const std::string& path, uint64_t lines, int keepDays) = nullptr;
  ForwardStatus (*forwardStatus)() = nullptr;
  EtwStatus (*etwStatus)() = nullptr;
  bool (*pairForPush)(AgentOptions& options) = nullptr;
  void (*pushToServer)(const AgentOptions& options, const std::string& store) = nullptr;
  bool (*fetchSshLogs)(const SshTarget& target, const std::string& cacheRoot, const SshFetchOptions& options,
                       std::string& localFolder, uint64_t& bytesFetched, std::string& error) = nullptr;
  std::string (*sshCacheDir)() = nullptr;
  std::string (*storedContextJson)(const std::string& store, const std::string& day) = nullptr;
};

// The functions registered so far (a copy). Registration happens at program
// start, before any round runs.
AgentEntryPoints AgentSteps();

// Replaces the table; a provider reads AgentSteps(), sets its own entries
// and registers the result.
void RegisterAgentSteps(const AgentEntryPoints& steps);

}  // namespace tarv::net
