#include "analysis/row_day_table.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <queue>
#include <thread>

#include "core/side_by_side.h"

namespace tarv {
namespace {

bool Before(const RowDay& a, const RowDay& b) { return a.row != b.row ? a.row < b.row : a.day < b.day; }

void AddCounts(RowDay& to, const RowDay& from) {
  RowDayTable::Increment(to.requests, from.requests);
  RowDayTable::Increment(to.clientErrors, from.clientErrors);
  RowDayTable::Increment(to.serverErrors, from.serverErrors);
}

// Adds the entries of each row and day of a sorted run into its first.
void CombineSorted(std::vector<RowDay>& run) {
  size_t kept = 0;
  for (size_t i = 0; i < run.size(); ++i) {
    if (kept > 0 && run[kept - 1].row == run[i].row && run[kept - 1].day == run[i].day) {
      AddCounts(run[kept - 1], run[i]);
    } else {
      run[kept++] = run[i];
    }
  }
  run.resize(kept);
}

// Whether no row stands in two of the sorted runs: a walk of their rows in
// order, the next of each run kept in a heap.
bool RowsApart(const std::vector<std::vector<RowDay>>& runs) {
  if (runs.size() < 2) return true;
  using Next = std::pair<uint64_t, size_t>;  // a row, its run
  std::priority_queue<Next, std::vector<Next>, std::greater<>> next;
  std::vector<size_t> at(runs.size(), 0);
  for (size_t r = 0; r < runs.size(); ++r) {
    if (!runs[r].empty()) next.emplace(runs[r].front().row, r);
  }
  bool first = true;
  uint64_t last = 0;
  while (!next.empty()) {
    const auto [row, r] = next.top();
    next.pop();
    if (!first && row == last) return false;
    first = false;
    last = row;
    const std::vector<RowDay>& run = runs[r];
    size_t& i = at[r];
    while (i < run.size() && run[i].row == row) ++i;
    if (i < run.size()) next.emplace(run[i].row, r);
  }
  return true;
}

// Entries from which the buckets are sorted on kSortThreads threads.
constexpr size_t kSortAsideEntries = size_t{1} << 17;
constexpr size_t kSortThreads = 4;

// Sorts the entries of the runs into out, by before, whose first key is
// row(entry): one pass puts them in buckets by the top bits of their rows,
// about 256 entries each, and each bucket is then sorted alone, in the cache.
// Rows are hashes, spread evenly; rows that are not (a small table's) fall
// into few buckets, sorted as one. Each run is freed as soon as it is in.
template <typename T, typename Row, typename Less>
void SortRunsInto(std::vector<std::vector<T>>& runs, std::vector<T>& out, Row row, Less before) {
  size_t total = 0;
  for (const std::vector<T>& run : runs) total += run.size();
  int bits = 0;
  while (bits < 16 && (total >> (bits + 8)) > 0) ++bits;
  out.clear();
  if (bits == 0) {
    out.reserve(total);
    for (std::vector<T>& run : runs) {
      out.insert(out.end(), run.begin(), run.end());
      std::exchange(run, {});
    }
    std::sort(out.begin(), out.end(), before);
    return;
  }
  const int shift = 64 - bits;
  std::vector<size_t> starts((size_t{1} << bits) + 1, 0);
  for (const std::vector<T>& run : runs) {
    for (const T& entry : run) ++starts[(row(entry) >> shift) + 1];
  }
  for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  out.resize(total);
  std::vector<size_t> next(starts.begin(), starts.end() - 1);
  for (std::vector<T>& run : runs) {
    for (const T& entry : run) out[next[row(entry) >> shift]++] = entry;
    std::exchange(run, {});
  }
  auto sortBuckets = [&](size_t from, size_t to) {
    for (size_t b = from; b < to; ++b) {
      std::sort(out.begin() + static_cast<ptrdiff_t>(starts[b]),
                out.begin() + static_cast<ptrdiff_t>(starts[b + 1]), before);
    }
  };
  const size_t buckets = starts.size() - 1;
  if (total < kSortAsideEntries) {
    sortBuckets(0, buckets);
    return;
  }
  // The buckets of a week's clients take most of the time a summary's merge
  // waits for: a few threads sort them side by side.
  std::vector<std::jthread> helpers;
  helpers.reserve(kSortThreads - 1);
  for (size_t t = 1; t < kSortThreads; ++t) {
    helpers.emplace_back(sortBuckets, buckets * t / kSortThreads, buckets * (t + 1) / kSortThreads);
  }
  sortBuckets(0, buckets / kSortThreads);
}

}  // namespace

RowDayTable& RowDayTable::operator=(RowDayTable&& other) noexcept {
  slots_ = std::exchange(other.slots_, {});
  count_ = std::exchange(other.count_, 0);
  compacted_ = std::exchange(other.compacted_, 0);
  addedSince_ = std::exchange(other.addedSince_, 0);
  last_ = std::exchange(other.last_, 0);
  runs_ = std::exchange(other.runs_, {});
  state_ = std::exchange(other.state_, State::kSealed);
  key_ = other.key_;
  return *this;
}

RowDay& RowDayTable::Find(uint64_t row, int32_t day) {
  if ((count_ + 1) * 10 >= static_cast<uint64_t>(slots_.size()) * 7) MakeRoom(day);
  const size_t mask = slots_.size() - 1;
  size_t i = Start(row, day);
  while (slots_[i].requests != 0 && (slots_[i].row != row || slots_[i].day != day)) i = (i + 1) & mask;
  RowDay& slot = slots_[i];
  if (slot.requests == 0) {
    slot.row = row;
    slot.day = day;
    ++count_;
  }
  last_ = i;
  return slot;
}

template <typename Keep>
void RowDayTable::Rebuild(size_t size, Keep keep) {
  std::vector<RowDay, platform::LargeArrayAllocator<RowDay>> old = std::exchange(slots_, decltype(slots_)(size));
  // A run holds its entries at their size: the runs of a week's log are
  // most of what its rows' days take.
  std::vector<RowDay> run;
  run.reserve(static_cast<size_t>(
      std::count_if(old.begin(), old.end(), [&keep](const RowDay& slot) { return slot.requests != 0 && !keep(slot); })));
  const size_t mask = size - 1;
  count_ = 0;
  for (const RowDay& slot : old) {
    if (slot.requests == 0) continue;
    if (!keep(slot)) {
      run.push_back(slot);
      continue;
    }
    size_t i = Start(slot.row, slot.day);
    while (slots_[i].requests != 0) i = (i + 1) & mask;
    slots_[i] = slot;
    ++count_;
  }
  last_ = 0;
  if (run.empty()) return;
  addedSince_ += run.size();
  runs_.push_back(std::move(run));
  state_ = State::kLoose;
  // Lines far out of time order may bring a row's day back after it went
  // into a run: the runs are made one again before they hold more than as
  // many entries again as that one did.
  if (addedSince_ >= std::max<uint64_t>(compacted_, kCompactEntries)) Compact();
}

void RowDayTable::MakeRoom(int32_t day) {
  if (slots_.empty()) {
    slots_.resize(kInitialSlots);
    return;
  }
  // Most entries of other days than the one being read: they go into a run,
  // and the table keeps its size.
  uint64_t others = 0;
  for (const RowDay& slot : slots_) others += slot.requests != 0 && slot.day != day;
  if (others * 2 >= count_) {
    Rebuild(slots_.size(), [day](const RowDay& slot) { return slot.day == day; });
  } else {
    Rebuild(slots_.size() * 2, [](const RowDay&) { return true; });
  }
}

void RowDayTable::SpillAll() {
  if (count_ == 0) return;
  std::vector<RowDay> run;
  run.reserve(count_);
  for (const RowDay& slot : slots_) {
    if (slot.requests != 0) run.push_back(slot);
  }
  addedSince_ += run.size();
  runs_.push_back(std::move(run));
  state_ = State::kLoose;
  slots_ = {};
  count_ = 0;
  last_ = 0;
}

void RowDayTable::Add(uint64_t row, const DayCount& counts) {
  if (counts.requests == 0) return;
  if (runs_.empty() || runs_.back().size() >= kRunEntries) runs_.emplace_back();
  RowDay entry{row, counts.day};
  Increment(entry.requests, counts.requests);
  Increment(entry.clientErrors, counts.clientErrors);
  Increment(entry.serverErrors, counts.serverErrors);
  runs_.back().push_back(entry);
  ++addedSince_;
  state_ = State::kLoose;
}

void RowDayTable::Merge(const RowDayTable& part) {
  if (part.empty()) return;
  size_t entries = 0;
  part.ForEach([&entries](const RowDay&) { ++entries; });
  std::vector<RowDay> run;
  run.reserve(entries);
  part.ForEach([&run](const RowDay& entry) { run.push_back(entry); });
  addedSince_ += run.size();
  runs_.push_back(std::move(run));
  state_ = State::kLoose;
}

void RowDayTable::Merge(RowDayTable&& part) {
  if (part.empty()) return;
  if (empty()) {
    *this = std::move(part);
    return;
  }
  // Sorted runs stay sorted beside each other; whether their rows lie apart
  // is for Seal to find.
  const bool sorted = count_ == 0 && state_ != State::kLoose && part.count_ == 0 && part.state_ != State::kLoose;
  part.SpillAll();
  for (std::vector<RowDay>& run : part.runs_) {
    addedSince_ += run.size();
    runs_.push_back(std::move(run));
  }
  state_ = sorted ? State::kRunsSorted : State::kLoose;
  part = RowDayTable();
}

void RowDayTable::Seal() {
  SpillAll();
  if (state_ == State::kSealed) return;
  if (state_ == State::kRunsSorted && RowsApart(runs_)) {
    // Each row's days in one run: no run to make of them all.
  } else if (runs_.size() == 1 && runs_.front().size() < kSortAsideEntries) {
    // Sorted where it stands, without a second array beside it.
    std::sort(runs_.front().begin(), runs_.front().end(), Before);
    CombineSorted(runs_.front());
  } else {
    Compact();
    return;
  }
  compacted_ = 0;
  for (const std::vector<RowDay>& run : runs_) compacted_ += run.size();
  addedSince_ = 0;
  state_ = State::kSealed;
}

void RowDayTable::SealEach(std::span<RowDayTable* const> tables) {
  uint64_t entries = 0;
  for (const RowDayTable* table : tables) {
    entries += table->count_;
    for (const std::vector<RowDay>& run : table->runs_) entries += run.size();
  }
  RunSideBySide(tables.size(), entries >= kSortAsideEntries ? kSortThreads - 1 : 0,
                [&tables](size_t i) { tables[i]->Seal(); });
}

void RowDayTable::Compact() {
  std::vector<RowDay> all;
  SortRunsInto(runs_, all, [](const RowDay& entry) { return entry.row; }, Before);
  CombineSorted(all);
  runs_.clear();
  compacted_ = all.size();
  addedSince_ = 0;
  if (!all.empty()) runs_.push_back(std::move(all));
  state_ = State::kSealed;
}

std::span<const std::vector<RowDay>> RowDayTable::SealedRuns() const {
  if (!sealed()) return {};
  return runs_;
}

uint64_t RowDayTable::HeapBytes() const {
  uint64_t bytes = slots_.capacity() * sizeof(RowDay) + runs_.capacity() * sizeof(std::vector<RowDay>);
  for (const std::vector<RowDay>& run : runs_) bytes += run.capacity() * sizeof(RowDay);
  return bytes;
}

RowDayLists::RowDayLists(std::vector<uint64_t> rowHashes, const RowDayTable& days) {
  if (days.sealed()) {
    runs_ = days.SealedRuns();
  } else {
    copy_.Merge(days);
    copy_.Seal();
    runs_ = copy_.SealedRuns();
  }
  // The rows by hash, each with its place in the walk: one pass beside each
  // run, itself by row, finds the days of the rows it holds.
  std::vector<std::vector<std::pair<uint64_t, size_t>>> rows(1);
  rows[0].reserve(rowHashes.size());
  for (size_t i = 0; i < rowHashes.size(); ++i) rows[0].emplace_back(rowHashes[i], i);
  std::exchange(rowHashes, {});
  std::vector<std::pair<uint64_t, size_t>> byHash;
  SortRunsInto(
      rows, byHash, [](const std::pair<uint64_t, size_t>& row) { return row.first; },
      [](const std::pair<uint64_t, size_t>& a, const std::pair<uint64_t, size_t>& b) { return a.first < b.first; });
  lists_.resize(byHash.size());
  // A hash two rows share gives neither days.
  size_t single = 0;
  for (size_t i = 0; i < byHash.size();) {
    size_t end = i + 1;
    while (end < byHash.size() && byHash[end].first == byHash[i].first) ++end;
    if (end > i + 1) {
      shared_.push_back(byHash[i].first);
    } else {
      byHash[single++] = byHash[i];
    }
    i = end;
  }
  byHash.resize(single);
  bool any = false;
  for (const std::vector<RowDay>& run : runs_) {
    size_t at = 0;
    for (const auto& [hash, place] : byHash) {
      while (at < run.size() && run[at].row < hash) ++at;
      if (at == run.size()) break;
      const size_t from = at;
      while (at < run.size() && run[at].row == hash) ++at;
      if (at == from) continue;
      lists_[place] = std::span<const RowDay>(run).subspan(from, at - from);
      firstDay_ = any ? std::min(firstDay_, run[from].day) : run[from].day;
      any = true;
    }
  }
}

std::span<const RowDay> RowDayLists::Of(uint64_t row) const {
  if (std::binary_search(shared_.begin(), shared_.end(), row)) return {};
  for (const std::vector<RowDay>& run : runs_) {
    const auto from = std::lower_bound(run.begin(), run.end(), row,
                                       [](const RowDay& entry, uint64_t r) { return entry.row < r; });
    auto to = from;
    while (to != run.end() && to->row == row) ++to;
    if (to != from) return std::span<const RowDay>(from, to);
  }
  return {};
}

}  // namespace tarv
