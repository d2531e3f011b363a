#pragma once

// A fixed-length array kept in pages that are allocated, zeroed, on their
// first write: a long series that is mostly zero costs memory only where it
// holds values. An absent page reads as zeros. The pages held are listed by
// number while they are few, so that a series of a few values costs a few
// pages and their entries; once they are many, a table of all pages takes
// over and finds a page by its number alone.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <vector>

namespace tarv {

template <typename T, size_t kLength, size_t kPageLength>
class PagedArray {
 public:
  static constexpr size_t kPages = (kLength + kPageLength - 1) / kPageLength;
  static constexpr size_t kPageElements = kPageLength;

  // The table, 8 bytes a page, takes over once a sixteenth of the pages are
  // held: it then costs no more than half a page each of those held.
  static constexpr size_t kListedPages = kPages / 16 > 4 ? kPages / 16 : 4;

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
  const T* Page(size_t p) const {
    if (table_ != nullptr) return table_[p].get();
    const auto at = Listed(p);
    return at != listed_.end() && at->page == p ? at->values.get() : nullptr;
  }

  T* MutablePage(size_t p) {
    if (table_ != nullptr) {
      if (!table_[p]) table_[p] = std::make_unique<T[]>(kPageLength);
      return table_[p].get();
    }
    auto at = Listed(p);
    if (at != listed_.end() && at->page == p) return at->values.get();
    return Place(p, at, std::make_unique<T[]>(kPageLength));
  }

  // Calls f(p, page) for every page held, in the order of p: a walk over a
  // sparse series visits what it holds and looks up nothing else.
  template <typename F>
  void ForEachPage(F&& f) const {
    if (table_ == nullptr) {
      for (const ListedPage& e : listed_) f(size_t{e.page}, static_cast<const T*>(e.values.get()));
      return;
    }
    for (size_t p = 0; p < kPages; ++p) {
      if (table_[p] != nullptr) f(p, static_cast<const T*>(table_[p].get()));
    }
  }

  // Calls f(i, element) for every element of the pages held, in the order of
  // i; the elements of absent pages, all zero, are skipped.
  template <typename F>
  void ForEachHeld(F&& f) const {
    ForEachPage([&f](size_t p, const T* page) {
      for (size_t k = 0; k < PageLength(p); ++k) f(p * kPageLength + k, page[k]);
    });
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
    std::unique_ptr<T[]> values = other.Release(p);
    if (table_ != nullptr) {
      table_[p] = std::move(values);
    } else {
      Place(p, Listed(p), std::move(values));
    }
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
    if (table_ == nullptr) return listed_.size();
    size_t n = 0;
    for (size_t p = 0; p < kPages; ++p) n += table_[p] != nullptr;
    return n;
  }

  // The bytes held outside the object: the pages and their table.
  size_t HeapBytes() const {
    const size_t directory =
        table_ != nullptr ? kPages * sizeof(table_[0]) : listed_.capacity() * sizeof(ListedPage);
    return directory + PagesHeld() * kPageLength * sizeof(T);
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
  struct ListedPage {
    uint32_t page;
    std::unique_ptr<T[]> values;
  };
  using List = std::vector<ListedPage>;

  static const T* Zeros() {
    static const std::array<T, kPageLength> zeros{};
    return zeros.data();
  }

  // The first listed page numbered p or above. Records come mostly in time
  // order, so the last page listed is tried first.
  typename List::const_iterator Listed(size_t p) const {
    if (!listed_.empty() && listed_.back().page <= p) return listed_.back().page == p ? listed_.end() - 1 : listed_.end();
    return std::lower_bound(listed_.begin(), listed_.end(), p,
                            [](const ListedPage& e, size_t n) { return e.page < n; });
  }
  typename List::iterator Listed(size_t p) {
    if (!listed_.empty() && listed_.back().page <= p) return listed_.back().page == p ? listed_.end() - 1 : listed_.end();
    return std::lower_bound(listed_.begin(), listed_.end(), p,
                            [](const ListedPage& e, size_t n) { return e.page < n; });
  }

  // Lists page p before at, or moves every page into the table when the list
  // is full.
  T* Place(size_t p, typename List::iterator at, std::unique_ptr<T[]> values) {
    T* page = values.get();
    if (listed_.size() < kListedPages) {
      listed_.insert(at, ListedPage{static_cast<uint32_t>(p), std::move(values)});
      return page;
    }
    table_ = std::make_unique<std::unique_ptr<T[]>[]>(kPages);
    for (ListedPage& e : listed_) table_[e.page] = std::move(e.values);
    List().swap(listed_);
    table_[p] = std::move(values);
    return page;
  }

  // Page p given up, which is held.
  std::unique_ptr<T[]> Release(size_t p) {
    if (table_ != nullptr) return std::move(table_[p]);
    auto at = Listed(p);
    std::unique_ptr<T[]> values = std::move(at->values);
    listed_.erase(at);
    return values;
  }

  void CopyFrom(const PagedArray& other) {
    table_.reset();
    List().swap(listed_);
    for (size_t p = 0; p < kPages; ++p) {
      const T* from = other.Page(p);
      if (from == nullptr) continue;
      T* page = MutablePage(p);
      for (size_t i = 0; i < kPageLength; ++i) page[i] = from[i];
    }
  }

  List listed_;                                 // the pages held, by number, until the table takes over
  std::unique_ptr<std::unique_ptr<T[]>[]> table_;  // kPages entries once the list is full
};

}  // namespace tarv
