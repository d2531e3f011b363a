#pragma once

// A fixed-length array kept in pages that are allocated, zeroed, on their
// first write: a long series that is mostly zero costs memory only where it
// holds values, and one never written costs a pointer. An absent page reads
// as zeros.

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
    const T* page = Page(i / kPageLength);
    return (page != nullptr ? page : Zeros())[i % kPageLength];
  }

  // Writing allocates the element's page when it is absent.
  T& operator[](size_t i) { return MutablePage(i / kPageLength)[i % kPageLength]; }

  // Page p, or null when nothing was written to it.
  const T* Page(size_t p) const { return pages_ != nullptr ? pages_[p].get() : nullptr; }

  T* MutablePage(size_t p) {
    if (pages_ == nullptr) pages_ = std::make_unique<std::unique_ptr<T[]>[]>(kPages);
    if (!pages_[p]) pages_[p] = std::make_unique<T[]>(kPageLength);
    return pages_[p].get();
  }

  // The elements of page p that lie inside the array.
  static constexpr size_t PageLength(size_t p) {
    return p + 1 < kPages ? kPageLength : kLength - (kPages - 1) * kPageLength;
  }

  // Moves page p of other here when this array has none and other has one,
  // leaving other without it: a merge into an array without the page gives
  // the same elements without allocating a page and adding to its zeros.
  bool TakePage(PagedArray& other, size_t p) {
    if (Page(p) != nullptr || other.Page(p) == nullptr) return false;
    if (pages_ == nullptr) pages_ = std::make_unique<std::unique_ptr<T[]>[]>(kPages);
    pages_[p] = std::move(other.pages_[p]);
    return true;
  }

  // The length up to the end of the last page that holds an element that is
  // not zero; 0 when every element is. Written up to there, a series costs
  // about the bytes its pages take in memory.
  size_t UsedLength() const {
    for (size_t p = kPages; p > 0; --p) {
      const T* page = Page(p - 1);
      if (page == nullptr) continue;
      for (size_t i = PageLength(p - 1); i > 0; --i) {
        if (page[i - 1] != T{}) return (p - 1) * kPageLength + PageLength(p - 1);
      }
    }
    return 0;
  }

  size_t PagesHeld() const {
    size_t n = 0;
    for (size_t p = 0; p < kPages; ++p) n += Page(p) != nullptr;
    return n;
  }

  // The bytes held outside the object: the pages and their table.
  size_t HeapBytes() const {
    return pages_ == nullptr ? 0 : kPages * sizeof(pages_[0]) + PagesHeld() * kPageLength * sizeof(T);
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
    pages_.reset();
    for (size_t p = 0; p < kPages; ++p) {
      const T* from = other.Page(p);
      if (from == nullptr) continue;
      T* page = MutablePage(p);
      for (size_t i = 0; i < kPageLength; ++i) page[i] = from[i];
    }
  }

  std::unique_ptr<std::unique_ptr<T[]>[]> pages_;  // kPages entries once a page is written
};

}  // namespace tarv
