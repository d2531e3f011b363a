/*
 * Selects the n best rows in rank order without sorting the rest. A heap of n rows keeps the one
 * that ranks last on top, where each further row is measured against it.
 */
#include "report/ranking.h"

namespace tarv {

void RankAdjustHeap(RankRow* first, size_t n, const RankRow& row) {
  // Sift the new row down from the top: a child that ranks after it moves up.
  size_t hole = 0;
  while (true) {
    size_t child = 2 * hole + 1;
    if (child >= n) break;
    if (child + 1 < n && RankPairLess(first[child], first[child + 1])) ++child;
    if (!RankPairLess(row, first[child])) break;
    first[hole] = first[child];
    hole = child;
  }
  first[hole] = row;
}

std::vector<RankPair> SelectRanked(std::vector<RankRow>&& rows, size_t n) {
  if (rows.size() <= n) {
    RankSort(rows);
  } else if (n == 0) {
    // Handled apart because the heap branch reads heap[0], which needs at least one row.
    RankRowsResize(rows, 0);
  } else {
    RankRow* heap = rows.data();
    RankMakeHeap(heap, n);
    for (size_t i = n; i < rows.size(); ++i) {
      if (RankPairLess(rows[i], heap[0])) RankAdjustHeap(heap, n, rows[i]);
    }
    RankSortHeap(heap, n);
    RankRowsResize(rows, n);
  }
  std::vector<RankPair> pairs;
  RankPairsReserve(pairs, rows.size());
  for (const RankRow& row : rows) RankPairsPush(pairs, row);
  // Swapping with an empty vector releases the rows' memory, which clear() would keep.
  std::vector<RankRow>().swap(rows);
  return pairs;
}

}  // namespace tarv
