#pragma once

// Runs work(i) for every i below count on this thread and up to helpers more,
// each taking the next i as it finishes one; the first failure is thrown here
// once all have ended, so that running out of memory on a helper fails the
// caller as it would alone.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tarv {

template <typename Work>
void RunSideBySide(size_t count, size_t helpers, Work work) {
  std::atomic<size_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  auto take = [&] {
    for (size_t i = next++; i < count; i = next++) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureLock);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  {
    // A jthread joins also when a later start fails.
    const size_t started = count > 1 ? std::min(helpers, count - 1) : 0;
    std::vector<std::jthread> threads;
    threads.reserve(started);
    for (size_t i = 0; i < started; ++i) threads.emplace_back(take);
    take();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tarv
