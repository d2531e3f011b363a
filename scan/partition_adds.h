#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tarv {

// Which partition of the keyed state adds which block next, on a scan split
// by keys. Each partition adds the blocks in order, one at a time; any thread
// may add for any partition, but keeps to its own while it has other work (its
// tables are warm in the thread's caches, and on another core each line of
// them is a transfer between cores). A thread busy parsing, slow or taken off
// its core then holds back no partition but the one it is adding. Used under
// the caller's lock.
class PartitionAdds {
 public:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();

  // One partition a thread: each more holds its own tables and sample index.
  // A partition's number fits a byte.
  static size_t PartitionsFor(size_t threads) { return std::min<size_t>(threads, 256); }

  PartitionAdds(size_t partitions, size_t threads) : next_(partitions, 0), busy_(partitions, false), threads_(threads) {}

  size_t partitions() const { return next_.size(); }

  // A partition that no thread is adding and whose next block ready(block)
  // says is parsed, marked busy: the thread's own first, else the one furthest
  // behind; kNone when there is none.
  template <typename Ready>
  size_t Take(size_t thread, Ready&& ready) {
    const size_t own = TakeOwn(thread, ready);
    if (own != kNone) return own;
    size_t best = kNone;
    for (size_t p = 0; p < next_.size(); ++p) {
      if (busy_[p] || !ready(next_[p])) continue;
      if (best == kNone || next_[p] < next_[best]) best = p;
    }
    if (best != kNone) busy_[best] = true;
    return best;
  }

  // The thread's own partitions that no thread is adding and whose next
  // block ready(block) says is parsed, marked busy; kNone when there is none.
  template <typename Ready>
  size_t TakeOwn(size_t thread, Ready&& ready) {
    for (size_t p = thread; p < next_.size(); p += threads_) {
      if (busy_[p] || !ready(next_[p])) continue;
      busy_[p] = true;
      return p;
    }
    return kNone;
  }

  // Whether some partition that no thread is adding has its next block
  // ready(block).
  template <typename Ready>
  bool AnyReady(Ready&& ready) const {
    for (size_t p = 0; p < next_.size(); ++p) {
      if (!busy_[p] && ready(next_[p])) return true;
    }
    return false;
  }

  uint64_t NextBlock(size_t partition) const { return next_[partition]; }

  // The partition has added its next block.
  void Done(size_t partition) {
    busy_[partition] = false;
    ++next_[partition];
  }

  // The first block some partition has still to add.
  uint64_t Slowest() const { return *std::min_element(next_.begin(), next_.end()); }

 private:
  std::vector<uint64_t> next_;
  std::vector<bool> busy_;
  size_t threads_;
};

}  // namespace tarv
