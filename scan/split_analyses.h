#pragma once

// The analyses of a scan split by key: a rest for each thread and an owner for
// each partition, each built on the thread that uses it, merged into one at
// the end.

#include <cstddef>
#include <memory>
#include <vector>

#include "analysis/analysis.h"

namespace tarv {

class SplitAnalyses {
 public:
  SplitAnalyses(size_t threads, size_t partitions) : rests_(threads), owners_(partitions) {}

  // Builds the thread's rest and every threads-th owner from the thread's
  // index on, set up by startRest and startOwner before they are split. Fresh
  // pages cost a fault each, which the threads then take side by side rather
  // than one thread for all before the scan starts. False when memory ran
  // out.
  template <typename StartRest, typename StartOwner>
  bool Build(size_t thread, StartRest startRest, StartOwner startOwner) {
    try {
      auto rest = std::make_unique<Analysis>();
      startRest(*rest);
      SplitRest(*rest);
      rests_[thread] = std::move(rest);
      for (size_t p = thread; p < owners_.size(); p += rests_.size()) {
        auto owner = std::make_unique<Analysis>();
        startOwner(*owner);
        SplitOwner(*owner, owners_.size());
        owners_[p] = std::move(owner);
      }
      return true;
    } catch (...) {
      return false;
    }
  }

  Analysis& Rest(size_t thread) { return *rests_[thread]; }
  Analysis& Owner(size_t partition) { return *owners_[partition]; }
  size_t Owners() const { return owners_.size(); }

  // Merges them all into out and frees them.
  void MergeInto(Analysis& out) {
    std::vector<Analysis*> rests;
    std::vector<Analysis*> owners;
    for (const std::unique_ptr<Analysis>& rest : rests_) rests.push_back(rest.get());
    for (const std::unique_ptr<Analysis>& owner : owners_) owners.push_back(owner.get());
    MergeSplit(out, rests, owners);
    rests_.clear();
    owners_.clear();
  }

 private:
  std::vector<std::unique_ptr<Analysis>> rests_;
  std::vector<std::unique_ptr<Analysis>> owners_;
};

}  // namespace tarv
