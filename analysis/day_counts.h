#pragma once

// A table row's requests and errors on one UTC day, so that a summary cut to
// whole days gives those days' rows, not its file's; and how a row's days
// are stored in a summary. DayCount is a day as a summary stores it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "core/civil.h"

namespace tarv {

struct DayCount {
  int32_t day = 0;  // days since 1970-01-01
  uint64_t requests = 0;
  uint64_t clientErrors = 0;  // 4xx
  uint64_t serverErrors = 0;  // 5xx
};

// A table row's requests and errors on one day, as an analysis keeps them
// (row_day_table.h). Counts stop at the largest u32 rather than wrap: a row
// of more requests in a day (4 billion) then has days that do not add up to
// it, which a cut to whole days declines.
struct RowDay {
  uint64_t row = 0;  // the row's hash in its table
  int32_t day = 0;   // days since 1970-01-01
  uint32_t requests = 0;
  uint32_t clientErrors = 0;  // 4xx
  uint32_t serverErrors = 0;  // 5xx
};

// The sums over the days from first to last, both inclusive.
DayCount SumOfDays(std::span<const RowDay> days, int32_t first, int32_t last);

// The days of a row in a summary: their count and whether any has errors as
// a varint (count * 2 + errors), then per day the days from the one before
// (the first from base, the table's first day), the requests and, when
// marked, the 4xx and 5xx. A row seen on one day without errors costs three
// bytes.
void AppendDayCounts(std::string& out, std::span<const RowDay> days, int32_t base);

// Reads what AppendDayCounts wrote into days (emptied first). A day past
// 9999-12-31, days not in ascending order, a day of no requests or errors
// above its requests fail the reader.
void ReadDayCounts(ByteReader& in, std::vector<DayCount>& days, int32_t base);

// The last day a summary may name: 9999-12-31.
inline constexpr int32_t kLastCountedDay = static_cast<int32_t>(DaysFromCivil(9999, 12, 31));

}  // namespace tarv
