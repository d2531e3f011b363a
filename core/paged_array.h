#pragma once

// A fixed-length array kept in pages that are allocated, zeroed, on their
// first write: a long series that is mostly zero costs memory only where it
// holds values. An absent page reads as zeros.

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace tarv {

template <typename T, size_t kLength, size_t kPageLength>
class PagedArray {
 public:
  static constexpr size_t kPages = (kLength + kPageLength - 1) / kPageLength;
  static constexpr size_t kPageElements = kPageLength;

  PagedArray() = default;
  PagedArray(PagedArray&&) noexcept = default;
  PagedArray& operator=(PagedArray&&) noexcept = default;
  PagedArray(const PagedArray& other) { CopyFrom(other); }
  PagedArray& operator=(const PagedArray& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  static constexpr size_t size() { return kLength; }

  // Reading never allocates. The element of an absent page is read from a
  // page of zeros, so a pointer to an element reaches the rest of its page in
  // either case.
  const T& operator[](size_t i) const {
    const T* page = pages_[i / kPageLength].get();
    return (page != nullptr ? page : Zeros())[i % kPageLength];
  }

  // Writing allocates the element's page when it is absent.
  T& operator[](size_t i) { return MutablePage(i / kPageLength)[i % kPageLength]; }

  // Page p, or null when nothing was written to it.
  const T* Page(size_t p) const { return pages_[p].get(); }

  T* MutablePage(size_t p) {
    if (!pages_[p]) pages_[p] = std::make_unique<T[]>(kPageLength);
    return pages_[p].get();
  }

  // The elements of page p that lie inside the array.
  static constexpr size_t PageLength(size_t p) {
    return p + 1 < kPages ? kPageLength : kLength - (kPages - 1) * kPageLength;
  }

  size_t PagesHeld() const {
    size_t n = 0;
    for (const auto& page : pages_) n += page != nullptr;
    return n;
  }

  std::vector<T> ToVector() const {
    std::vector<T> out(kLength);
    for (size_t i = 0; i < kLength; ++i) out[i] = (*this)[i];
    return out;
  }

  bool operator==(const PagedArray& other) const {
    for (size_t i = 0; i < kLength; ++i) {
      if (!((*this)[i] == other[i])) return false;
    }
    return true;
  }

 private:
  static const T* Zeros() {
    static const std::array<T, kPageLength> zeros{};
    return zeros.data();
  }

  void CopyFrom(const PagedArray& other) {
    for (size_t p = 0; p < kPages; ++p) {
      if (other.pages_[p] == nullptr) {
        pages_[p].reset();
      } else {
        T* page = MutablePage(p);
        for (size_t i = 0; i < kPageLength; ++i) page[i] = other.pages_[p][i];
      }
    }
  }

  std::array<std::unique_ptr<T[]>, kPages> pages_;
};

}  // namespace tarv
