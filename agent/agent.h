#pragma once

// The agent role: a thread that, every interval, finds the log sources,
// brings the summary of every changed log file up to date, checks the
// integrity register, prunes the store, collects the server context and, in
// push mode, delivers to its server; and the shared state its routes report.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/server_options.h"

namespace tarv::net {

// One source of the last round and what came of it.
struct AgentSite {
  std::string name;
  std::string path;
  bool fromIis = false;
  uint64_t files = 0;           // log files considered
  uint64_t builtLastRound = 0;  // summaries written
  std::string error;            // "folderNotFound", "noLogsInFolder" or a failed log's error
};

struct LastRound {
  uint64_t number = 0;  // rounds finished since start
  int64_t started = 0;  // Unix seconds; 0 before the first round
  int64_t finished = 0;
  double seconds = 0;
  uint64_t built = 0;
  uint64_t upToDate = 0;
  uint64_t errors = 0;
  uint64_t prunedTotal = 0;
};

// Written only by the push.
struct PushStatus {
  int64_t lastOk = 0;
  uint64_t pending = 0;
  uint64_t sent = 0;
  std::string error;
  // The summary the server last refused (its site and file) and the code it
  // answered ("summaryVersion": the server is older than the agent); empty
  // once a push goes through.
  std::string refusedFile;
  std::string refusedAnswer;
};

// The one agent record of the process, under the agent lock.
struct AgentState {
  AgentOptions options;
  std::string store;
  std::vector<AgentSite> sites;
  LastRound lastRound;
  std::string iisNote;
  PushStatus push;
};

// A copy of the agent record, taken under the agent lock.
AgentState AgentStateCopy();

// Changes the agent record under the agent lock (the push writes its status
// and a key obtained by pairing this way).
void UpdateAgentState(const std::function<void(AgentState&)>& change);

// Starts the agent thread after making the store folder, lowering the
// process's priority and capping its processor share. False with a sentence
// when the store folder cannot be made.
bool StartAgent(const AgentOptions& options, std::string& error);

// Stops the agent thread (within a second, also in the middle of a round:
// no further summary is written, the round's other steps still run) and
// joins it. Without a running agent it does nothing.
void StopAgent();

// After each round of the running agent: says once on the console when a
// summary could not be written because the store is full ("storeFull" in a
// site's error), and once when none is refused so any more.
void NoteStoreOutcome(const std::string& store, const std::vector<AgentSite>& sites);

// The body of the agent thread.
void AgentThread();

// One round; returns the number of log files whose summary failed for
// another reason than an unrecognised format.
int AgentRound(const AgentOptions& options);

// This computer's name, "unknown" when the system cannot give it.
std::string MachineName();

// The path of the first site of the last round whose name equals name with
// A-Z folded; empty when there is none.
std::string AgentSitePath(const std::string& name);

struct StoredSummary;

// The status document: pretty at the top, its inner objects compact, no
// final newline. With `summaries` (the heartbeat of a pushing agent) it ends
// with the list of the store's summaries, as the manifest lists them, so
// that the server drops those the agent no longer has.
std::string AgentStatusJson(const std::vector<StoredSummary>* summaries = nullptr);

// Forgets the log files whose format was not recognised (tests).
void ClearUnrecognizedLogs();

}  // namespace tarv::net
