#pragma once

// Summary files as sources of a report: loading every summary of a source set
// into the total after its log files were scanned, folding server nodes into
// one per machine when summaries of several machines meet, the labels by which
// reports and summaries name their sources, and the whole-file read used for
// summaries.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "core/time_window.h"
#include "logs/scan.h"
#include "scan/sources.h"

namespace tarv {

// The error word of a summary that is not read because it summarises log files
// of this machine that the set reads itself (one written into the folder it
// summarises, say).
inline constexpr const char* kSummaryOfReadLogs = "summaryOfReadLogs";

// Reads every summary of the set that has no error yet, each into a fresh
// analysis that is merged into total only when it decoded completely, and
// records the outcome in the summary's SourceFile; summaries of the set's own
// log files are skipped with kSummaryOfReadLogs. With a window, a summary
// whose series lie wholly outside it is read but not merged (outsideWindow);
// one that reaches outside has its series cut to the window, while its other
// figures cover its whole file (wholeFile). A summary whose days lie more
// than a day after it was made is refused ("summaryInvalid"); into a
// report's total (one that skips the rows' days), one of more days than its
// bytes justify loses the series of its own oldest days, never their
// requests (daysLeftOut). True when the set holds no summary or at
// least one of its sources was read; otherwise false with an English
// sentence in error.
bool LoadSummarySources(SourceSet& set, Analysis& total, ScanStats& stats, std::string& error,
                        const TimeWindow& window = {});

// The number of distinct machine names among the summaries of the set whose
// header can be read from their first 1 MiB.
uint64_t ReadSummaryHeaders(const SourceSet& set);

// Folds every server node of the analysis, in its totals and in every day's
// minute series, into one node named machine.
void CollapseNodes(Analysis& analysis, std::string_view machine);

// The part of a path after its last slash or backslash.
std::string SourceLabel(std::string_view path);

// The label of the first file that was read and is no HTTP.sys error log; a
// summary without a file name is passed over. Empty when none qualifies.
std::string FirstSourceLabel(const SourceSet& set);

// One label per file, read or not, for sets of two files or more; empty for
// fewer.
std::vector<std::string> SourceLabels(const SourceSet& set);

// The whole file into out, without a limit of its own: false when it cannot
// be opened or measured, is 4 GiB or larger, or a read fails or ends early.
bool ReadWholeFileUnbounded(const std::string& path, std::string& out);

}  // namespace tarv
