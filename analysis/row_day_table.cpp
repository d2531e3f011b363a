#include "analysis/row_day_table.h"

namespace tarv {

DayCount& RowDayTable::Find(uint64_t row, int32_t day) {
  if ((count_ + 1) * 10 >= static_cast<uint64_t>(slots_.size()) * 7) {
    GrowTo(slots_.empty() ? kInitialSlots : slots_.size() * 2);
  }
  const size_t mask = slots_.size() - 1;
  size_t i = Start(row, day);
  while (slots_[i].counts.requests != 0) {
    if (slots_[i].row == row && slots_[i].counts.day == day) break;
    i = (i + 1) & mask;
  }
  Slot& slot = slots_[i];
  if (slot.counts.requests == 0) {
    slot.row = row;
    slot.counts.day = day;
    ++count_;
  }
  last_ = i;
  return slot.counts;
}

void RowDayTable::GrowTo(size_t size) {
  std::vector<Slot, platform::LargeArrayAllocator<Slot>> old = std::exchange(slots_, decltype(slots_)(size));
  const size_t mask = size - 1;
  for (const Slot& slot : old) {
    if (slot.counts.requests == 0) continue;
    size_t i = Start(slot.row, slot.counts.day);
    while (slots_[i].counts.requests != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  last_ = 0;
}

void RowDayTable::Add(uint64_t row, const DayCount& counts) {
  if (counts.requests == 0) return;
  DayCount& c = At(row, counts.day);
  c.requests += counts.requests;
  c.clientErrors += counts.clientErrors;
  c.serverErrors += counts.serverErrors;
}

void RowDayTable::Merge(const RowDayTable& part) {
  size_t size = slots_.empty() ? kInitialSlots : slots_.size();
  while ((count_ + part.count_ + 1) * 10 >= static_cast<uint64_t>(size) * 7) size *= 2;
  if (size != slots_.size()) GrowTo(size);
  part.ForEach([this](uint64_t row, const DayCount& counts) { Add(row, counts); });
}

void RowDayTable::Merge(RowDayTable&& part) {
  if (count_ == 0) {
    *this = std::move(part);
    return;
  }
  if (part.count_ > count_) std::swap(*this, part);
  Merge(std::as_const(part));
  part = RowDayTable();
}

RowDayLists::RowDayLists(std::vector<uint64_t> rowHashes, const RowDayTable& days) {
  std::sort(rowHashes.begin(), rowHashes.end());
  for (size_t i = 1; i < rowHashes.size(); ++i) {
    if (rowHashes[i] == rowHashes[i - 1] && (shared_.empty() || shared_.back() != rowHashes[i])) {
      shared_.push_back(rowHashes[i]);
    }
  }
  struct Entry {
    uint64_t row;
    DayCount counts;
  };
  std::vector<Entry> entries;
  entries.reserve(days.count());
  days.ForEach([&entries](uint64_t row, const DayCount& counts) { entries.push_back({row, counts}); });
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.row != b.row ? a.row < b.row : a.counts.day < b.counts.day;
  });
  rows_.reserve(entries.size());
  days_.reserve(entries.size());
  for (const Entry& e : entries) {
    rows_.push_back(e.row);
    days_.push_back(e.counts);
  }
}

std::span<const DayCount> RowDayLists::Of(uint64_t row) const {
  if (std::binary_search(shared_.begin(), shared_.end(), row)) return {};
  const auto [from, to] = std::equal_range(rows_.begin(), rows_.end(), row);
  return std::span<const DayCount>(days_.data() + (from - rows_.begin()), static_cast<size_t>(to - from));
}

}  // namespace tarv
