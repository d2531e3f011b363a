#pragma once

// Counts that stop at their largest value instead of wrapping: a sum of
// counts from peers (summaries) must never read below one of its parts.

#include <concepts>
#include <limits>

namespace tarv {

template <std::unsigned_integral T>
inline void AddCapped(T& target, T value) {
  if (__builtin_add_overflow(target, value, &target)) target = std::numeric_limits<T>::max();
}

template <std::unsigned_integral T>
inline T CappedProduct(T a, T b) {
  T product;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<T>::max() : product;
}

}  // namespace tarv
