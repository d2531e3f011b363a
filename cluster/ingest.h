#pragma once

// The receiving end of pushing agents: their status, their summaries and
// their server context by day, and the checked store of a received summary
// that the pull uses too. The router hands these routes only requests whose
// key it accepted (the server's own or one issued to an agent); an agent's
// key then delivers only for the machine it was issued to.

#include <cstdint>
#include <string>

#include "analysis/summary_file.h"
#include "core/json.h"
#include "net/http_message.h"

namespace tarv::net {

HttpResponse HandleIngest(const HttpRequest& request);
HttpResponse HandleAgentHeartbeat(const HttpRequest& request);
HttpResponse HandleAgentContext(const HttpRequest& request);

// Decodes the whole summary before anything is written, then stores the
// bytes unchanged at their cluster path with `modified` (0: the summary's
// made-at time) as last-write time. `sender` not empty: the header must name
// that machine. False with one word: "summaryInvalid", "summaryVersion",
// "summaryTooCostly", "summaryIncomplete", "badToken", "summaryModified" (a
// time outside ModifiedInStoreWindow, or a made-at time more than a day
// ahead of this clock), "storeFull" (past the machine's bound, with its
// sentence in `detail`, or no room left where the store is) or
// "cannotWrite"; with detail, when given, saying where a summary is damaged
// or what it asked for.
bool StoreSummary(const std::string& bytes, int64_t modified, const std::string& sender,
                  SummaryHeader& header, std::string& error, std::string* detail = nullptr);

// Deletes the summaries stored for the machine that its agent's list (the
// "summaries" of its manifest or heartbeat) no longer holds although the
// agent would still keep them: written within the agent's keepDays, or at
// any time when it keeps everything. The agent dropped those because another
// summary took over their lines; older ones are the server's pruning's.
// Returns the number deleted.
uint64_t DropUnlistedSummaries(const std::string& machine, const JsonValue& summaries, int64_t keepDays);

// Whether a summary's time lies within a day around the store's window (the
// keep days up to now): a later one would never be pruned, an earlier one
// would be pruned at the next round. Without keep days only times after
// 1970 count.
bool ModifiedInStoreWindow(int64_t modified);

// The folder of the store that pushed summaries arrive in before they are
// checked; no machine's folder can take its name.
inline constexpr const char* kIncomingFolder = ".incoming";

// The bytes of the summaries stored for a machine.
uint64_t MachineStoreBytes(const std::string& machine);
// Whether a summary of `adding` bytes, in place of one of `replacing` bytes,
// keeps the machine within the bound of its store; false with a sentence,
// and the first time for the machine a line on standard error.
bool MachineStoreRoom(const std::string& machine, uint64_t adding, uint64_t replacing, std::string& sentence);
// Pushed summaries are checked whole in memory: those being checked take at
// most kIngestMemoryBytes together, or one alone takes what it needs. A
// share lives as long as the check.
inline constexpr uint64_t kIngestMemoryBytes = uint64_t{512} << 20;
class IngestMemory {
 public:
  explicit IngestMemory(uint64_t bytes);
  ~IngestMemory();
  IngestMemory(const IngestMemory&) = delete;
  IngestMemory& operator=(const IngestMemory&) = delete;
  // False when the bound has no room for it now: the push is told to come
  // again.
  bool Taken() const { return taken_; }

 private:
  uint64_t bytes_ = 0;
  bool taken_ = false;
};

// The body check of the summary push: where its body goes as it arrives, or
// 507 "storeFull" when it would not fit the sender's store.
bool IngestBodyCheck(const std::string& token, uint64_t declared, std::string& folder, HttpResponse& refusal);

// <store>/<machine>/<site>/<file>.tarvsum, each name made safe as one path
// component; an empty site is "_".
std::string ClusterSummaryPath(const std::string& machine, const std::string& site, const std::string& file);

}  // namespace tarv::net
