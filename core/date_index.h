#pragma once

// Positions of dated records (days) in a vector that grows at its end, by
// date: a log or summary of many days finds each day at once instead of
// searching all the days before it.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tarv {

class DateIndex {
 public:
  // The position in records of the record of date (the last one when several
  // share it), or records.size() when there is none. Records appended since
  // the last call are indexed first; a vector that was replaced, moved from
  // or shortened meanwhile is indexed again whole.
  template <typename Record>
  size_t Find(const std::vector<Record>& records, uint32_t date) {
    if (records.data() != data_ || records.size() < indexed_) {
      positions_.clear();
      indexed_ = 0;
      data_ = records.data();
    }
    for (; indexed_ < records.size(); ++indexed_) positions_[records[indexed_].date] = indexed_;
    const auto found = positions_.find(date);
    return found != positions_.end() ? found->second : records.size();
  }

 private:
  std::unordered_map<uint32_t, size_t> positions_;
  const void* data_ = nullptr;
  size_t indexed_ = 0;
};

}  // namespace tarv
