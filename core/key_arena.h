#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/memory.h"

namespace tarv {

// The key bytes of a hash table, one after another, found by offset. It grows
// in place where the system allows (its pages remapped rather than copied),
// and a merge takes another arena's pages whole rather than copying its bytes:
// a table's keys are the largest thing a merge would otherwise copy, into
// memory written for the first time.
class KeyArena {
 public:
  KeyArena() = default;
  KeyArena(const KeyArena& other) {
    Append(std::string_view(other.data_, other.size_));
    gaps_ = other.gaps_;
  }
  KeyArena& operator=(const KeyArena& other) {
    if (this != &other) *this = KeyArena(other);
    return *this;
  }
  KeyArena(KeyArena&& other) noexcept { Steal(other); }
  KeyArena& operator=(KeyArena&& other) noexcept {
    if (this != &other) {
      platform::FreeLarge(data_, capacity_);
      Steal(other);
    }
    return *this;
  }
  ~KeyArena() { platform::FreeLarge(data_, capacity_); }

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  // The bytes of keys held: the size less the gaps that arenas taken whole
  // leave before them.
  size_t KeyBytes() const { return size_ - gaps_; }

  // Appends bytes, doubling the room when it runs out.
  void Append(std::string_view bytes) {
    if (bytes.size() > capacity_ - size_) Grow(std::max(size_ + bytes.size(), capacity_ * 2), true);
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }

  // Room for bytes in all, its pages committed now (commit) or as they are
  // written: room that arenas taken whole will fill needs none.
  void Reserve(size_t bytes, bool commit) {
    if (bytes > capacity_) Grow(bytes, commit);
  }

  // Whether Take moves other's pages rather than copying its bytes: moving
  // costs a flush of every core's address translations, which on a virtual
  // machine outweighs the copy of a smaller arena.
  static bool TakesPages(const KeyArena& other) { return other.capacity_ >= kTakenWholeFrom; }

  // The size after an arena of size end takes other.
  static size_t EndAfterTaking(size_t end, const KeyArena& other) {
    if (!TakesPages(other)) return end + other.size_;
    return platform::WholePages(end) + platform::WholePages(other.capacity_);
  }

  // Appends the bytes of other, which is left empty, and returns the offset
  // they start at. A large arena's pages are moved here, starting at a page
  // boundary after a gap that holds no key; a smaller one is copied.
  size_t Take(KeyArena&& other) {
    if (TakesPages(other)) {
      const size_t start = platform::WholePages(size_);
      Reserve(EndAfterTaking(size_, other), false);
      if (platform::MoveLargePages(other.data_, other.capacity_, data_ + start)) {
        gaps_ += start - size_ + other.gaps_;
        size_ = start + other.size_;
        other.data_ = nullptr;  // its pages are this arena's now
        other = KeyArena();
        return start;
      }
    }
    const size_t start = size_;
    Append(std::string_view(other.data_, other.size_));
    gaps_ += other.gaps_;
    other = KeyArena();
    return start;
  }

 private:
  void Grow(size_t capacity, bool commit) {
    data_ = static_cast<char*>(platform::ResizeLarge(data_, capacity_, capacity, commit));
    capacity_ = capacity;
  }

  void Steal(KeyArena& other) {
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    gaps_ = std::exchange(other.gaps_, 0);
  }

  static constexpr size_t kTakenWholeFrom = 524288;
  static_assert(platform::MapsLarge(kTakenWholeFrom));

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t gaps_ = 0;
};

}  // namespace tarv
