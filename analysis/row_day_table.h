#pragma once

// The requests and errors per UTC day of the rows of a table (clients, user
// agents, status codes), kept beside the table rather than in its rows: only
// an analysis that becomes a summary fills it, so a row of a report's scan
// costs not a byte more for it.
//
// A scan adds to a small open-addressing table of the days it is reading,
// found by the row's hash and the day: a row of one day takes no memory of
// its own, and a request on the day of the one before costs a compare. Logs
// run in time order, so when that table fills mostly with other days than
// the one being read, their entries move out into a packed run, and the
// table keeps the size of a day's rows. Sealed, every entry stands once in
// runs sorted by row and day, each row in one run: what a summary writes and
// a window cuts. The owners of a split scan hold apart rows, so their sealed
// runs are the merged table's without a sort of them all together.

#include <cstdint>
#include <limits>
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
  RowDayTable& operator=(RowDayTable&& other) noexcept;

  // Adds a request of the row on the day; status classes 4 and 5 count as
  // its errors.
  void Add(uint64_t row, int32_t day, uint32_t statusClass) {
    RowDay& d = At(row, day);
    Increment(d.requests, 1);
    if (statusClass == 4) Increment(d.clientErrors, 1);
    if (statusClass == 5) Increment(d.serverErrors, 1);
  }

  // Adds the counts of one of the row's days (a summary's); a day of no
  // requests adds nothing.
  void Add(uint64_t row, const DayCount& counts);

  // Adds every entry of the part; a part merged into an empty table is taken
  // whole, and a part that is dropped after gives its runs.
  void Merge(const RowDayTable& part);
  void Merge(RowDayTable&& part);

  // Brings every entry into runs sorted by row and day, each row and day once
  // and each row in one run: the sealed runs of merged parts that hold apart
  // rows, else one run.
  void Seal();
  bool sealed() const { return count_ == 0 && state_ == State::kSealed; }
  // Seals each table, several side by side when they are large.
  static void SealEach(std::span<RowDayTable* const> tables);
  // The sealed runs; none when not sealed.
  std::span<const std::vector<RowDay>> SealedRuns() const;

  // Calls visit(entry) for every entry, in no order; unsealed, a row and day
  // may come more than once, their counts to be added.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const RowDay& slot : slots_) {
      if (slot.requests != 0) visit(slot);
    }
    for (const std::vector<RowDay>& run : runs_) {
      for (const RowDay& entry : run) visit(entry);
    }
  }

  // Asks for the slot an Add of the row and day probes first.
  void Prefetch(uint64_t row, int32_t day) const {
    if (!slots_.empty()) platform::PrefetchForRead(&slots_[Start(row, day)]);
  }

  bool empty() const { return count_ == 0 && runs_.empty(); }
  uint64_t HeapBytes() const;

  // Adds n to a count, which stops at the largest u32.
  static void Increment(uint32_t& count, uint64_t n) {
    count = n >= std::numeric_limits<uint32_t>::max() - count ? std::numeric_limits<uint32_t>::max()
                                                              : static_cast<uint32_t>(count + n);
  }

 private:
  static constexpr size_t kInitialSlots = 64;
  // Entries a summary's reader appends go in runs of at most this many, so
  // that a run copied to grow is never large.
  static constexpr size_t kRunEntries = 65536;
  // Below this many entries added since, runs are not made one before the
  // table is sealed.
  static constexpr uint64_t kCompactEntries = 262144;

  size_t Start(uint64_t row, int32_t day) const {
    return static_cast<size_t>(Fmix64(row ^ (uint64_t{static_cast<uint32_t>(day)} * 0x9e3779b97f4a7c15ULL) ^ key_) &
                               (slots_.size() - 1));
  }

  RowDay& At(uint64_t row, int32_t day) {
    if (last_ < slots_.size()) {
      RowDay& slot = slots_[last_];
      if (slot.row == row && slot.day == day) return slot;
    }
    return Find(row, day);
  }

  // The entry of the row and day, placed (with no requests) when new.
  RowDay& Find(uint64_t row, int32_t day);
  // Makes room for one more entry of the day: moves the entries of other
  // days into a run when they are most of the table, else doubles it.
  void MakeRoom(int32_t day);
  // Places the entries the keep(entry) accepts again in size slots; the
  // others go into a run.
  template <typename Keep>
  void Rebuild(size_t size, Keep keep);
  // Moves every entry of the table into a run.
  void SpillAll();
  // Makes the runs one, sorted by row and day, each row and day once.
  void Compact();

  // The open-addressing table, requests 0 marking an empty slot.
  std::vector<RowDay, platform::LargeArrayAllocator<RowDay>> slots_;
  uint64_t count_ = 0;
  size_t last_ = 0;  // the slot found last
  std::vector<std::vector<RowDay>> runs_;
  // kRunsSorted: each run sorted by row and day, each row and day once in it;
  // kSealed: that, and each row in one run.
  enum class State { kLoose, kRunsSorted, kSealed };
  State state_ = State::kSealed;
  uint64_t compacted_ = 0;   // entries of the run the last Compact made
  uint64_t addedSince_ = 0;  // entries added to the runs since
  // Rows' hashes come from log text: slots are placed by a hash no line can
  // steer.
  uint64_t key_ = ProcessHashKey();
};

// The days of each row of a table, ascending, for reading them row by row
// in the table's walk (the summary writer, the cut to whole days): a view of
// a sealed table, or else of a sealed copy.
class RowDayLists {
 public:
  template <typename Payload>
  RowDayLists(const FlatTable<Payload>& rows, const RowDayTable& days) : RowDayLists(HashesOf(rows), days) {}

  // The row's days; none for a row whose hash another row of the table
  // shares, whose days cannot be told apart.
  std::span<const RowDay> Of(uint64_t row) const;
  // The same of the row the table's walk comes to n-th, from 0, read with
  // no search; the table has not changed since.
  std::span<const RowDay> At(size_t n) const { return lists_[n]; }
  // The first day of any row's; 0 when no row has days.
  int32_t FirstDay() const { return firstDay_; }
  // Asks for the days of the n-th row, if there is one: the rows' days lie
  // in the order of their hashes, not of the walk.
  void Prefetch(size_t n) const {
    if (n < lists_.size() && !lists_[n].empty()) platform::PrefetchForRead(lists_[n].data());
  }

 private:
  RowDayLists(std::vector<uint64_t> rowHashes, const RowDayTable& days);

  template <typename Payload>
  static std::vector<uint64_t> HashesOf(const FlatTable<Payload>& rows) {
    std::vector<uint64_t> hashes;
    hashes.reserve(rows.count());
    for (const auto& entry : rows) hashes.push_back(entry.hash);
    return hashes;
  }

  RowDayTable copy_;  // sealed, when the table was not
  std::span<const std::vector<RowDay>> runs_;
  std::vector<std::span<const RowDay>> lists_;  // in the table's walk
  std::vector<uint64_t> shared_;                // ascending
  int32_t firstDay_ = 0;
};

}  // namespace tarv
