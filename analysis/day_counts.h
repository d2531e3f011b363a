#pragma once

// A table row's requests and errors per UTC day, so that a summary cut to
// whole days gives those days' rows, not its file's. Logs run mostly in time
// order: a row's next request is nearly always on its last day, one compare
// and an increment.

#include <cstdint>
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

struct DayCounts {
  std::vector<DayCount> list;  // ascending day, each day once

  void Add(int32_t day, uint32_t statusClass) {
    if (list.empty() || list.back().day != day) Insert(day);
    DayCount& at = list.back().day == day ? list.back() : Find(day);
    ++at.requests;
    if (statusClass == 4) ++at.clientErrors;
    if (statusClass == 5) ++at.serverErrors;
  }

  // Adds the other row's days, day by day.
  void Merge(const DayCounts& part);

  // The sums over the days from first to last, both inclusive.
  DayCount Sum(int32_t first, int32_t last) const;

  // Keeps the days from first to last.
  void Keep(int32_t first, int32_t last);

  uint64_t HeapBytes() const { return list.capacity() * sizeof(DayCount); }

 private:
  void Insert(int32_t day);
  DayCount& Find(int32_t day);
};

// The days of a row in a summary: their count and whether any has errors as
// a varint (count * 2 + errors), then per day the days from the one before
// (the first from base, the table's first day), the requests and, when
// marked, the 4xx and 5xx. A row seen on one day without errors costs three
// bytes.
void AppendDayCounts(std::string& out, const DayCounts& counts, int32_t base);

// Adds what AppendDayCounts wrote. A day past 9999-12-31, days not in
// ascending order, a day of no requests or errors above its requests fail
// the reader.
void ReadDayCounts(ByteReader& in, DayCounts& counts, int32_t base);

// The last day a summary may name: 9999-12-31.
inline constexpr int32_t kLastCountedDay = static_cast<int32_t>(DaysFromCivil(9999, 12, 31));

}  // namespace tarv
