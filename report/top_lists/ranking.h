#pragma once

// The ranked lists of the report: the n best entries of a table by score,
// best first, ties broken by name. Rows hold views of the table's keys and
// pointers to its payloads; nothing is copied.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tarv {

// One candidate: its score (larger ranks first), a view of the table key and
// the payload in the table.
struct RankRow {
  double value = 0;
  std::string_view name;
  const void* payload = nullptr;
};

// One chosen entry.
struct RankPair {
  std::string_view name;
  const void* payload = nullptr;
};

// A count per integer key, ordered by CountPairLess.
struct CountPair {
  uint64_t key = 0;
  uint64_t count = 0;
};

// Names compare as unsigned bytes over the shorter length; a prefix ranks
// before the longer name.
inline bool NameRanksFirst(std::string_view a, std::string_view b) {
  size_t common = a.size() < b.size() ? a.size() : b.size();
  int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (order != 0) return order < 0;
  return a.size() < b.size();
}

// Whether row a ranks before row b: the larger value, then the name, for any
// row with a `name` view and a double `value` (candidate rows and the rows of
// the period comparison). Values must not be NaN.
template <typename Row>
bool RankRowLess(const Row& a, const Row& b) {
  if (a.value != b.value) return a.value > b.value;
  return NameRanksFirst(a.name, b.name);
}

inline bool RankPairLess(const RankRow& a, const RankRow& b) { return RankRowLess(a, b); }

// Count descending, then key ascending.
inline bool CountPairLess(const CountPair& a, const CountPair& b) {
  if (a.count != b.count) return a.count > b.count;
  return a.key < b.key;
}

// Rows [first, first + n) become a heap whose top is the row that ranks last.
inline void RankMakeHeap(RankRow* first, size_t n) { std::make_heap(first, first + n, RankPairLess); }

// Puts `row` in the top's place and restores the heap of n rows.
void RankAdjustHeap(RankRow* first, size_t n, const RankRow& row);

// A heap of n rows into rank order, best first.
inline void RankSortHeap(RankRow* first, size_t n) { std::sort_heap(first, first + n, RankPairLess); }

inline void RankSort(std::vector<RankRow>& rows) { std::sort(rows.begin(), rows.end(), RankPairLess); }

// The n best of the rows offered to it, kept while they stream past: the
// first n rows become a heap whose top ranks last, and every later row
// either replaces that top or is dropped. Tables of millions of entries thus
// cost one pass and a heap of n, never a row per entry.
class RankedSelection {
 public:
  // `candidates` bounds the rows that can come, so that "all of them" as n
  // reserves no more than the table holds.
  RankedSelection(uint64_t n, uint64_t candidates);

  void Offer(const RankRow& row);

  // The kept rows, best first.
  const std::vector<RankRow>& Finish();

 private:
  size_t n_;
  std::vector<RankRow> rows_;
};

// The n best of the candidates, best first (all of them, sorted, when there
// are no more than n).
std::vector<RankPair> SelectRanked(const std::vector<RankRow>& rows, size_t n);

}  // namespace tarv
