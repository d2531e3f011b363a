#pragma once

// The summary file: the whole state of one Analysis with the scan counters and
// field sections that produced it, as one little-endian byte stream with the
// magic "TARVSUM". Agents write one per log file every round and servers
// receive them over the network, so the reader takes every file as hostile:
// each count is checked against the bytes left before anything is allocated,
// and keys must agree with their stored hashes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/summary_magic.h"
#include "core/byte_reader.h"
#include "logs/scan.h"

namespace tarv {

// Version 8 writes version 7's layout with the rows of clients, user agents
// and status codes carrying their requests and errors per day
// (day_counts.h), so that a window of whole days cuts those tables. Version
// 7 packs the header (texts with varint lengths, a file name that ends its
// path as that length, times, counters and field sections as varints, a
// section's known column names as indexes and its maps as their differences
// from what the names lead to expect, summary_columns.h), writes the fixed
// arrays of counts as packed runs, names endpoints and nodes by their order
// in their tables, writes the client sketch as a mark when it is the union
// of the days' sketches and an error log's statistics only when there was
// one, so that a small log's summary is not made large by fixed widths, and
// ends with the requests by status class that are in the file's counts and
// tables but not in its day series (cutRequests: a window's cut, or in
// summaries of earlier builds days dropped as timestamps gone wrong), so
// that a reader takes them out of the totals it takes from the series, then,
// when there are any, with those the agent left out of everything
// (farDayRequests), which earlier builds did not write, and then, when there
// are any, with the error log's lines a window cut from its days by
// category and those the agent left out (HttpErrStats), which earlier
// builds of version 8 did not write and read past; version 7's rows keep no
// days, so a window leaves their tables the whole files'. Version 6 writes
// counters and counts as varints, every series as packed runs of its
// non-zero values from the day's first busy second, every table payload
// packed and keys without the hashes they give (summary_keys.h), so a
// summary stays a small fraction of its log; version 5 wrote the runs,
// payloads, counts and hashes at their full widths, and version 4 the minute
// series, registers and node series densely up to their last value. All
// four are still read.
inline constexpr uint32_t kSummaryVersion = 8;
inline constexpr uint32_t kRowDaysSummaryVersion = 8;
inline constexpr uint32_t kPackedHeaderSummaryVersion = 7;
inline constexpr uint32_t kPackedSummaryVersion = 6;
inline constexpr uint32_t kFullWidthSummaryVersion = 5;
inline constexpr uint32_t kDenseDaysSummaryVersion = 4;

struct SummaryHeader {
  uint32_t version = kSummaryVersion;
  std::string machine;
  std::string logPath;
  std::string site;
  std::string fileName;  // the source's label once the summary is loaded
  int64_t since = 0;     // Unix seconds; 0: no lower bound
  int64_t until = 0;     // Unix seconds; 0: no upper bound
  int64_t madeAt = 0;    // Unix seconds; 0 when writing: the time of writing
  // The labels of the sources by file index; they name the field sections of
  // a summary made of several sources and are never stored as a list.
  std::vector<std::string> labels;
};

// The cursor of every read: a read past the end fails the reader, yields 0
// and leaves the position; once failed, every read yields 0.
using SummaryReader = ByteReader;

// Empties out and appends the whole file. The only failure is an allocation
// failure, which propagates.
bool WriteSummary(const Analysis& analysis, const ScanStats& scan, const SummaryHeader& header,
                  std::string& out);

// Reads a whole file from memory: fills header, adds the scan counters and
// appends the sections to counters, and merges everything else into out.
// False with "summaryInvalid", "summaryVersion" or kSummaryTooCostly; what was merged before the
// failure stays, so a caller that must not keep a partial merge reads into a
// fresh Analysis.
bool ReadSummary(std::string_view bytes, Analysis& out, ScanStats& counters, SummaryHeader& header,
                 std::string& error);

// What a reader may be asked to refuse beyond damage: more day records (of
// requests, or of an error log) than a store keeps.
struct SummaryLimits {
  uint64_t maxDays = ~uint64_t{0};
};

// The error word of a summary that asks for more than its size justifies (or
// more days than the limits allow), and the sentence that says so.
inline constexpr char kSummaryTooCostly[] = "summaryTooCostly";
inline constexpr char kSummaryTooCostlySentence[] = "asks for more memory than its size justifies";

// ReadSummary within limits: false also with kSummaryTooCostly, and detail
// saying why: where the damage lies ("at byte N, in the days"), or what
// was asked for.
bool ReadSummary(std::string_view bytes, Analysis& out, ScanStats& counters, SummaryHeader& header,
                 std::string& error, const SummaryLimits& limits, std::string& detail);

// The header up to and including the field sections.
bool ReadSummaryHeader(SummaryReader& reader, ScanStats& counters, SummaryHeader& header, std::string& error);

// The header of the first bytes of a file (callers pass its first 1 MiB) and
// its count of lines (0 when it cannot be read, which fails the call).
bool PeekSummaryHeader(std::string_view bytes, SummaryHeader& header, uint64_t& lines, std::string& error);

// A u32 length and that many bytes; empty, with the reader failed, when either
// is missing.
std::string ReadSummaryString(SummaryReader& reader);

}  // namespace tarv
