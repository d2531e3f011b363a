#pragma once

// The requests and errors per UTC day of the rows of a table (clients, user
// agents, status codes), kept beside the table rather than in its rows: only
// an analysis that becomes a summary fills it, so a row of a report's scan
// costs not a byte more for it. One entry per row and day in one flat array,
// found by the row's hash and the day; a row of one day takes no memory of
// its own, and a request on the day of the request before it costs a compare.

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/day_counts.h"
#include "core/flat_table.h"
#include "platform/memory.h"

namespace tarv {

class RowDayTable {
 public:
  RowDayTable() = default;
  RowDayTable(RowDayTable&& other) noexcept { *this = std::move(other); }
  RowDayTable& operator=(RowDayTable&& other) noexcept {
    slots_ = std::exchange(other.slots_, {});
    count_ = std::exchange(other.count_, 0);
    last_ = std::exchange(other.last_, 0);
    key_ = other.key_;
    return *this;
  }

  // Adds a request of the row (its table's hash) on the day; status classes
  // 4 and 5 count as its errors.
  void Add(uint64_t row, int32_t day, uint32_t statusClass) {
    DayCount& c = At(row, day);
    ++c.requests;
    if (statusClass == 4) ++c.clientErrors;
    if (statusClass == 5) ++c.serverErrors;
  }

  // Adds the counts of one of the row's days; a day of no requests adds
  // nothing.
  void Add(uint64_t row, const DayCount& counts);

  // Adds every entry of the part; a part merged into an empty table is taken
  // whole.
  void Merge(const RowDayTable& part);
  void Merge(RowDayTable&& part);

  // Asks for the slot an Add of the row and day probes first.
  void Prefetch(uint64_t row, int32_t day) const {
    if (!slots_.empty()) platform::PrefetchForRead(&slots_[Start(row, day)]);
  }

  // Calls visit(row, counts) for every entry, in no particular order.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Slot& slot : slots_) {
      if (slot.counts.requests != 0) visit(slot.row, slot.counts);
    }
  }

  uint64_t count() const { return count_; }
  uint64_t HeapBytes() const { return slots_.size() * sizeof(Slot); }

 private:
  // requests 0: an empty slot.
  struct Slot {
    uint64_t row = 0;
    DayCount counts;
  };
  static constexpr size_t kInitialSlots = 64;

  size_t Start(uint64_t row, int32_t day) const {
    return static_cast<size_t>(Fmix64(row ^ (uint64_t{static_cast<uint32_t>(day)} * 0x9e3779b97f4a7c15ULL) ^ key_) &
                               (slots_.size() - 1));
  }

  DayCount& At(uint64_t row, int32_t day) {
    if (last_ < slots_.size()) {
      Slot& slot = slots_[last_];
      if (slot.row == row && slot.counts.day == day) return slot.counts;
    }
    return Find(row, day);
  }

  // The entry of the row and day, placed (with no requests) when new.
  DayCount& Find(uint64_t row, int32_t day);
  void GrowTo(size_t slots);

  std::vector<Slot, platform::LargeArrayAllocator<Slot>> slots_;
  uint64_t count_ = 0;
  size_t last_ = 0;  // the slot found last
  // Rows' hashes come from log text: slots are placed by a hash no line can
  // steer.
  uint64_t key_ = ProcessHashKey();
};

// The days of each row of a table, ascending, for reading them row by row
// (the summary writer, the cut to whole days).
class RowDayLists {
 public:
  template <typename Payload>
  RowDayLists(const FlatTable<Payload>& rows, const RowDayTable& days) : RowDayLists(HashesOf(rows), days) {}

  // The row's days; none for a row whose hash another row of the table
  // shares, whose days cannot be told apart.
  std::span<const DayCount> Of(uint64_t row) const;

 private:
  RowDayLists(std::vector<uint64_t> rowHashes, const RowDayTable& days);

  template <typename Payload>
  static std::vector<uint64_t> HashesOf(const FlatTable<Payload>& rows) {
    std::vector<uint64_t> hashes;
    hashes.reserve(rows.count());
    for (const auto& entry : rows) hashes.push_back(entry.hash);
    return hashes;
  }

  std::vector<uint64_t> rows_;  // ascending, a row once a day
  std::vector<DayCount> days_;  // beside rows_
  std::vector<uint64_t> shared_;  // ascending
};

}  // namespace tarv
