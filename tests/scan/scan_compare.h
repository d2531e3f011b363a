#pragma once

// Helpers of the plain-file scanner tests: scans with chosen threads and block
// sizes, and texts of what a scan found that two scans can be compared by.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/summary_file.h"
#include "logs/query/query.h"
#include "scan/plain_scanner.h"
#include "tests/logs/lines/w3c_oracle.h"
#include "tests/logs/lines/w3c_text.h"
#include "tests/support/log_bytes.h"

namespace tarv::test {

inline constexpr uint64_t kMiB = 1048576;

// A query without terms: every record is a hit, kept as a stored line.
inline const Query& EveryLine() {
  static const Query query;
  return query;
}

struct Scan {
  bool ok = false;
  std::string error;
  Analysis analysis;
  ScanStats stats;
};

inline Scan ScanFile(const std::string& path, ScanOptions options) {
  Scan scan;
  scan.ok = ScanPlainFile(path, options, scan.analysis, scan.stats, scan.error);
  return scan;
}

inline ScanOptions Options(int32_t threads, uint64_t blockSize = 65536, bool search = false) {
  ScanOptions options;
  options.threads = threads;
  options.blockSize = blockSize;
  if (search) {
    options.search = &EveryLine();
    options.searchLimit = 100000000;
  }
  return options;
}

inline std::string HitLine(uint64_t lineNumber, uint64_t offset, uint64_t length, uint64_t schemaId) {
  return std::to_string(lineNumber) + " @" + std::to_string(offset) + " +" + std::to_string(length) + " s" +
         std::to_string(schemaId) + "\n";
}

// The lines a search kept: number, offset, length and schema of each.
inline std::string HitLines(const Analysis& analysis) {
  std::string out;
  for (const StoredLine& hit : analysis.searchHits)
    out += HitLine(hit.lineNumber, hit.offset, hit.length, hit.schemaId);
  return out;
}

inline std::string Hits(const Analysis& analysis) {
  std::ostringstream out;
  out << "matches " << analysis.searchMatches << " lines " << analysis.lines << " bad " << analysis.badLines
      << " read " << analysis.linesRead << "\n";
  return out.str() + HitLines(analysis);
}

// The hits a search should keep of the records the plain parser made: those
// with a real date (the generated text's good dates are in January 2024).
inline std::string HitLines(const OracleResult& oracle) {
  std::string out;
  for (const OwnedRecord& r : oracle.records) {
    if (r.date < 20240101 || r.date > 20240131) continue;
    out +=
        HitLine(r.lineNumber, r.offset, std::min<uint64_t>(r.line.size(), kStoredLineMaxLength), r.schemaId);
  }
  return out;
}

// Stored lines in line order (the ring of the latest lines may start anywhere).
inline void Lines(std::ostream& out, const StoredLine* lines, uint8_t count) {
  std::vector<StoredLine> sorted(lines, lines + count);
  std::sort(sorted.begin(), sorted.end(), StoredLineBefore);
  for (const StoredLine& line : sorted) out << " " << line.lineNumber << "@" << line.offset;
}

// What the statistics of an analysis say, in a form that two scans can be
// compared by.
inline std::string Statistics(const Analysis& a) {
  std::ostringstream out;
  out << "lines " << a.lines << " bad " << a.badLines << " read " << a.linesRead << " directives "
      << a.fieldsDirectives << " tt " << a.timeTakenSum << "/" << a.timeTakenCount << " out " << a.bytesOutSum
      << "/" << a.bytesOutCount << " in " << a.bytesInSum << "/" << a.bytesInCount << "\nstatus";
  for (size_t s = 0; s < a.statusCounts.size(); ++s) {
    if (a.statusCounts[s] != 0) out << " " << s << ":" << a.statusCounts[s];
  }
  out << "\nmethods";
  for (uint64_t count : a.methodCounts) out << " " << count;
  out << "\nfields";
  for (uint64_t count : a.fieldCounts) out << " " << count;
  out << "\ndays";
  for (const DayStats& day : a.days) out << " " << day.date;
  out << "\nclients " << a.clients.count() << " endpoints " << a.endpoints.count() << " agents "
      << a.userAgents.count() << " referrers " << a.referrerHosts.count() << "\n";
  std::map<uint64_t, std::string> samples;
  for (size_t i = 0; i < a.samples.size() && i < a.sampleKeys.size(); ++i) {
    const LineSamples& s = a.samples[i];
    std::ostringstream entry;
    entry << s.count << " first";
    Lines(entry, s.first, s.firstCount);
    entry << " last";
    Lines(entry, s.last, s.lastCount);
    samples[a.sampleKeys[i]] = entry.str();
  }
  for (const auto& [key, text] : samples) out << key << ": " << text << "\n";
  return out.str();
}

// Compares two long texts and shows only the first line where they part.
inline void ExpectSameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) return;
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  size_t lineStart = expected.rfind('\n', at == 0 ? 0 : at - 1);
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  ADD_FAILURE() << "texts part at byte " << at << ":\n  actual:   " << actual.substr(lineStart, 160)
                << "\n  expected: " << expected.substr(lineStart, 160);
}

// The summary file of a scan with a fixed time of making and no counts of
// reading, as bench/scan_file writes it to compare runs: two scans give the
// same bytes exactly when their analyses and sections agree.
inline std::string SummaryBytes(const Scan& scan) {
  SummaryHeader header;
  header.madeAt = 1;
  ScanStats sections;
  sections.sections = scan.stats.sections;
  std::string bytes;
  EXPECT_TRUE(WriteSummary(scan.analysis, WithLogBytes(sections), header, bytes));
  return bytes;
}

// Summaries are binary: a difference is shown by where it starts.
inline void ExpectSameSummary(const std::string& actual, const std::string& expected) {
  if (actual == expected) return;
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  ADD_FAILURE() << "summaries of " << actual.size() << " and " << expected.size() << " bytes part at byte "
                << at;
}

inline std::string SectionList(const ScanStats& stats) {
  std::ostringstream out;
  for (const FieldsSection& section : stats.sections)
    out << section.offset << ":" << section.format->schemaId << " ";
  return out.str();
}

// Generated W3C text of at least the given size.
inline std::string MakeLog(uint64_t seed, uint64_t bytes, unsigned switchPercent = 1) {
  std::string text;
  while (text.size() < bytes) {
    text += MakeW3cText({.seed = seed++,
                         .lines = 20000,
                         .switchPercent = switchPercent,
                         .longLineEvery = 997,
                         .longLineBytes = 9000});
  }
  return text;
}

}  // namespace tarv::test
