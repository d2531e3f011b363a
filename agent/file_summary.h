#pragma once

// The summary of one log file in the agent's store, kept up to date as the
// log grows: a plain log that only grew has its new complete lines parsed and
// merged into the stored summary; anything else is summarised whole again.
// The ".tail" sidecar records how much of the log the summary covers and
// what the log's first bytes were, so that a log replaced under the same name
// is never appended to the old summary.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/sources.h"
#include "net/server_options.h"
#include "scan/sources.h"

namespace tarv::net {

// The most of a log's head that its identity covers.
inline constexpr uint64_t kHeadIdentityBytes = 4096;

struct TailState {
  uint64_t offset = 0;        // bytes of the log covered; the end of a whole line
  uint64_t headIdentity = 0;  // HashBytes of the head XOR its length; 0 for no head
  uint64_t headLength = 0;    // bytes of head the identity covers
  // Where the lines the forwarder's receiver has not taken begin: the
  // offset when every covered line went.
  uint64_t forwarded = 0;
  uint64_t heldSince = 0;  // when those lines were first held (Unix seconds); 0 when none are
};

// Up to five unsigned decimal numbers separated by white space; valid when
// at least two were read and the offset is above 0. Without the fourth,
// every covered line was forwarded.
bool ParseTailState(std::string_view text, TailState& out);
std::string TailStateText(const TailState& state);

// The sidecar beside a summary: summaryPath + ".tail".
bool ReadTailState(const std::string& summaryPath, TailState& out);
void WriteTailState(const std::string& summaryPath, const TailState& state);

// A plain log that can be extended: not a zip entry, not ".gz", not an
// HTTP.sys error log.
bool IsExtensibleLog(const SourceFile& file);

// The first `want` bytes of a log's text (a ".gz" log's unpacked text);
// fewer when the log is shorter or cannot be read.
std::string LogHead(const SourceFile& file, uint64_t want);
// The identity of a head: its hash XOR its length; 0 for no head.
uint64_t IdentityOfHead(std::string_view head);
// The identity of the first `want` bytes (at most kHeadIdentityBytes) of a
// log's text, and how many bytes it covers (0 when the log cannot be read).
uint64_t HeadIdentity(const SourceFile& file, uint64_t want, uint64_t& length);

struct EarlierSummary;

enum class SummaryUpdate {
  kWritten,
  kWaiting,  // a compressed copy of a log still there: its lines count under that log
  kMoved,    // rotation moved the log away during the update: the next round finds it by its new name
  kFailed,
};

// Brings the summary at summaryPath up to date with the log. kFailed with the
// error of the step that failed ("unrecognized format", the scan's texts,
// "cannotBuild", "cannotWrite"); the store is then as it was. A log summarised
// whole whose head matches one of `earlier` (the site's summaries before the
// round) was moved by rotation: only its lines past that summary's offset are
// forwarded, and that summary goes when its log is gone. A compressed log
// whose text a log still there begins with is a copy of it: kWaiting, and
// no summary of it kept. A log that rotation moved away from its path during
// the update (or a failed one) leaves the store as it was: kMoved.
SummaryUpdate UpdateFileSummary(const AgentOptions& options, const AgentSource& source, const SourceFile& file,
                                const std::string& summaryPath, std::string& error,
                                const std::vector<EarlierSummary>* earlier = nullptr);

// Sends the lines of a log whose summary is up to date that the forwarder's
// receiver did not take at an earlier round.
void ResumeForwarding(const AgentOptions& options, const AgentSource& source, const SourceFile& file,
                      const std::string& summaryPath);

}  // namespace tarv::net
