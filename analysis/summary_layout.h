#pragma once

// Lengths and names shared by the summary writer and reader.

#include <cstdint>
#include <string_view>

#include "analysis/analysis.h"

namespace tarv::summary_layout {

inline constexpr uint32_t kColumnMapLength = 128;
inline constexpr uint32_t kFieldMapLength = kFieldCount;
inline constexpr uint32_t kFlagCount = 7;
inline constexpr uint32_t kCounterCount = 18;
inline constexpr uint32_t kAttackCategories = 4;
inline constexpr uint32_t kHourPageBytes = kHourRegisters;
inline constexpr uint32_t kHttpErrCounters = 4;

// The format names a section may carry; any other stored name reads as "w3c".
inline constexpr const char* kFormatNames[] = {"w3c",  "common", "combined", "vhost_combined",
                                               "json", "custom"};

// The smallest a field section can be: every count 0 and every string empty,
// with the fixed column and field maps and flags.
inline constexpr uint64_t kMinSectionBytes =
    8 + 4 + (4 + kColumnMapLength) + (4 + 4 * kFieldMapLength) + 4 + 8 + 8 + (4 + kFlagCount) + 4 + 4;

// The same packed: a byte for each number, each of the two maps' runs, the
// schema's rule and the two bytes of flags.
inline constexpr uint64_t kMinPackedSectionBytes = 1 + 1 + 1 + 1 + 1 + 1 + 2 + 1 + 1 + 1;

// The smallest a day record can be: its date, four empty counted arrays, two
// run-encoded arrays without runs, no hour pages, an empty sketch and an
// empty node table.
inline constexpr uint64_t kMinDayRecordBytes = 4 + 4 * 4 + 2 * 8 + 4 + 4 + 8;

// The same packed: its date and first busy second, eight series that end at
// once and an empty node table.
inline constexpr uint64_t kMinPackedDayRecordBytes = 1 + 1 + 8 + 1;

// An error-log day: its date and an empty counted array.
inline constexpr uint64_t kMinHttpErrDayBytes = 4 + 4;

// A table entry: its hash and key length.
inline constexpr uint64_t kMinTableEntryBytes = 8 + 4;

// A packed table entry: its key length and a payload that ends at once.
inline constexpr uint64_t kMinPackedTableEntryBytes = 1 + 1;

// Where each series of a packed day record is expected to begin: at the
// day's first busy second, in the series' own unit.
struct DayOrigins {
  explicit DayOrigins(size_t firstSecond)
      : second(firstSecond),
        status(firstSecond / 60 * kStatusClasses),
        minute(firstSecond / 60),
        latency(firstSecond / 60 * kMinuteBuckets),
        hour(firstSecond / 3600 * kHourRegisters) {}
  size_t second, status, minute, latency, hour;
};

// How a day's node series is written: as runs, or, for the day's only node,
// as the same as the day's status minutes.
inline constexpr uint64_t kNodeRuns = 0;
inline constexpr uint64_t kNodeAsStatus = 1;

// How a file's client sketch is written from version 7 on: as runs, or as
// the union of its days' sketches.
inline constexpr uint64_t kSketchRuns = 0;
inline constexpr uint64_t kSketchOfDays = 1;

// How a table's keys relate to their hashes.
enum class KeyRule {
  kText,         // HashBytes of the key
  kLink,         // a hash composed from parts of a key that was cut: stored, not made again
  kEndpointDay,  // 12 bytes: endpoint hash and date
  kPort,         // 2 bytes: the port
  kStatusCombo,  // 8 bytes: the StatusKey
};

// A calendar date from 1970-01-01 to 9999-12-31 written as yyyymmdd: the only
// dates the parsers give.
bool IsSummaryDate(uint32_t date);

}  // namespace tarv::summary_layout
