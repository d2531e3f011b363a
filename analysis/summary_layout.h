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

// The smallest a day record can be: its date, four empty counted arrays, two
// run-encoded arrays without runs, no hour pages, an empty sketch and an
// empty node table.
inline constexpr uint64_t kMinDayRecordBytes = 4 + 4 * 4 + 2 * 8 + 4 + 4 + 8;

// The same packed: its date, eight series that end at once and an empty node
// table.
inline constexpr uint64_t kMinPackedDayRecordBytes = 4 + 8 + 8;

// An error-log day: its date and an empty counted array.
inline constexpr uint64_t kMinHttpErrDayBytes = 4 + 4;

// A table entry: its hash and key length.
inline constexpr uint64_t kMinTableEntryBytes = 8 + 4;

// A calendar date from 1970-01-01 to 9999-12-31 written as yyyymmdd: the only
// dates the parsers give.
bool IsSummaryDate(uint32_t date);

}  // namespace tarv::summary_layout
