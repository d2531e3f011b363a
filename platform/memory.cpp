#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarv::platform {
namespace {

size_t PageBytes() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

// Maps bytes (whole pages), zero-filled. From kHugePageBytes up the mapping
// starts at a huge-page boundary and is marked for huge pages (the system
// backs what it can of it with them). Committed now when populate is set.
// Null when the system refuses.
char* MapPages(size_t bytes, bool populate) {
  constexpr int kProtection = PROT_READ | PROT_WRITE;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
  if (bytes < kHugePageBytes) {
    void* memory = ::mmap(nullptr, bytes, kProtection, kFlags | (populate ? MAP_POPULATE : 0), -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<char*>(memory);
  }
  if (bytes > SIZE_MAX - kHugePageBytes) return nullptr;
  // Mapped a huge page longer, then trimmed to start at a boundary.
  const size_t span = bytes + kHugePageBytes;
  void* memory = ::mmap(nullptr, span, kProtection, kFlags, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (aligned != start) ::munmap(memory, aligned - start);
  const uintptr_t end = aligned + bytes;
  if (start + span != end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
  char* pages = reinterpret_cast<char*>(aligned);
  ::madvise(pages, bytes, MADV_HUGEPAGE);  // a hint: small pages without it
  if (populate && ::madvise(pages, bytes, MADV_POPULATE_WRITE) != 0) {
    // An older system: a write per page commits them.
    const size_t page = PageBytes();
    for (size_t at = 0; at < bytes; at += page) static_cast<volatile char*>(pages)[at] = 0;
  }
  return pages;
}

}  // namespace

size_t WholePages(size_t bytes) {
  const size_t page = PageBytes();
  return (bytes + page - 1) / page * page;
}

ScanBuffer::~ScanBuffer() { Release(); }

bool ScanBuffer::Allocate(size_t size) {
  Release();
  if (size > SIZE_MAX - kScanBufferSlack - PageBytes()) return false;
  const size_t mapped = WholePages(size + kScanBufferSlack);
  char* memory = MapPages(mapped, true);
  if (memory == nullptr) return false;
  data_ = memory;
  size_ = size;
  mapped_ = mapped;
  return true;
}

void ScanBuffer::Release() {
  if (data_ != nullptr) ::munmap(data_, mapped_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

void* AllocateLarge(size_t bytes) {
  if (bytes < kMappedArrayBytes) return ::operator new(bytes);
  if (bytes > SIZE_MAX - PageBytes()) throw std::bad_alloc();
  char* memory = MapPages(WholePages(bytes), true);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void* ReserveLarge(size_t bytes) {
  if (!MapsLarge(bytes)) return ::operator new(bytes);
  if (bytes > SIZE_MAX - PageBytes()) throw std::bad_alloc();
  char* memory = MapPages(WholePages(bytes), false);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void* ResizeLarge(void* memory, size_t oldBytes, size_t newBytes, bool commit) {
  if (memory != nullptr && MapsLarge(oldBytes) && MapsLarge(newBytes) && newBytes <= SIZE_MAX - PageBytes()) {
    const size_t from = WholePages(oldBytes);
    const size_t to = WholePages(newBytes);
    // Fails where the array was pieced from others' pages (several mappings):
    // those are copied below.
    void* moved = ::mremap(memory, from, to, MREMAP_MAYMOVE);
    if (moved != MAP_FAILED) {
      char* pages = static_cast<char*>(moved);
      if (to > from) {
        if (to >= kHugePageBytes) ::madvise(pages, to, MADV_HUGEPAGE);  // hints both: faults commit the rest
        if (commit) ::madvise(pages + from, to - from, MADV_POPULATE_WRITE);
      }
      return pages;
    }
  }
  void* fresh = commit ? AllocateLarge(newBytes) : ReserveLarge(newBytes);
  if (memory != nullptr) {
    std::memcpy(fresh, memory, std::min(oldBytes, newBytes));
    FreeLarge(memory, oldBytes);
  }
  return fresh;
}

bool MoveLargePages(void* from, size_t bytes, void* to) {
  const size_t pages = WholePages(bytes);
  return ::mremap(from, pages, pages, MREMAP_MAYMOVE | MREMAP_FIXED, to) != MAP_FAILED;
}

void FreeLarge(void* memory, size_t bytes) {
  if (memory == nullptr) return;
  if (bytes < kMappedArrayBytes) {
    ::operator delete(memory);
    return;
  }
  ::munmap(memory, WholePages(bytes));
}

namespace {

// Whole huge pages: a mapping from kHugePageBytes up is placed and marked
// for them.
size_t WholeHugePages(size_t bytes) { return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes; }

}  // namespace

void* AllocateHugePages(size_t bytes) {
  if (bytes < kHugePagesArrayBytes) return AllocateLarge(bytes);
  if (bytes > SIZE_MAX - 2 * kHugePageBytes) throw std::bad_alloc();
  char* memory = MapPages(WholeHugePages(bytes), true);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void FreeHugePages(void* memory, size_t bytes) {
  if (bytes < kHugePagesArrayBytes) {
    FreeLarge(memory, bytes);
  } else if (memory != nullptr) {
    ::munmap(memory, WholeHugePages(bytes));
  }
}

uint64_t PeakResidentBytes() {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // reported in KiB
}

uint64_t ResidentBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long long size = 0;
  unsigned long long resident = 0;
  const int read = std::fscanf(file, "%llu %llu", &size, &resident);
  std::fclose(file);
  return read == 2 ? resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

void ReturnFreedMemory() { ::malloc_trim(0); }

void KeepLargeBlocksMapped() { ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes)); }

}  // namespace tarv::platform
