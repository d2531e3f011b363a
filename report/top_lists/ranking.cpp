/*
 * Picks the n best rows of a stream with a heap whose top is the worst row kept, so one comparison
 * settles whether a later row gets in. Call Offer for each row, then Finish once: it sorts rows_
 * in place, after which they no longer form that heap.
 */
#include "report/top_lists/ranking.h"

namespace tarv {

void RankAdjustHeap(RankRow* first, size_t n, const RankRow& row) {
  // Sift the new row down from the top: a child that ranks after it moves up.
  size_t hole = 0;
  while (true) {
    size_t child = 2 * hole + 1;
    if (child >= n) break;
    // Follow the child that ranks later, as it must end up above its sibling.
    if (child + 1 < n && RankPairLess(first[child], first[child + 1])) ++child;
    if (!RankPairLess(row, first[child])) break;
    first[hole] = first[child];
    hole = child;
  }
  first[hole] = row;
}

RankedSelection::RankedSelection(uint64_t n, uint64_t candidates) : n_(static_cast<size_t>(n)) {
  rows_.reserve(static_cast<size_t>(std::min(n, candidates)));
}

void RankedSelection::Offer(const RankRow& row) {
  if (rows_.size() < n_) {
    rows_.push_back(row);
    if (rows_.size() == n_) RankMakeHeap(rows_.data(), n_);
  } else if (n_ != 0 && RankPairLess(row, rows_[0])) {
    RankAdjustHeap(rows_.data(), n_, row);
  }
}

const std::vector<RankRow>& RankedSelection::Finish() {
  // Offer builds the heap only on reaching n rows; with fewer, rows_ is still in arrival order and
  // needs a full sort.
  if (n_ != 0 && rows_.size() == n_) {
    RankSortHeap(rows_.data(), n_);
  } else {
    RankSort(rows_);
  }
  return rows_;
}

std::vector<RankPair> SelectRanked(const std::vector<RankRow>& rows, size_t n) {
  RankedSelection selection(n, rows.size());
  for (const RankRow& row : rows) selection.Offer(row);
  std::vector<RankPair> pairs;
  for (const RankRow& row : selection.Finish()) pairs.push_back({row.name, row.payload});
  return pairs;
}

}  // namespace tarv
