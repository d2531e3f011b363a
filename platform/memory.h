#pragma once

// Memory straight from the system for scan buffers and large arrays, a
// prefetch hint, and the process's peak memory.

#include <cstddef>
#include <cstdint>
#include <new>

namespace tarv::platform {

// Bytes of readable slack kept behind a scan buffer: the index kernels read
// whole 64-byte blocks past the end of the text, and unbuffered reads need
// whole pages.
inline constexpr size_t kScanBufferSlack = 4096;

// From this size up, memory mapped from the system is placed and marked so
// that the system may back it with huge pages: one page fault where small
// pages take 512.
inline constexpr size_t kHugePageBytes = 2097152;

// From this size up a large array is mapped with its pages committed in one
// call: such arrays are mostly written soon after, and a fault per page costs far
// more, most of all in a virtual machine.
inline constexpr size_t kMappedArrayBytes = 65536;

// A page-aligned, zero-filled buffer mapped from the system, with
// kScanBufferSlack readable bytes behind its size. Aligned as unbuffered reads
// require; its pages are committed when it is mapped (one call rather than a
// fault per page), huge pages where it is large enough; released when the
// object goes.
class ScanBuffer {
 public:
  ScanBuffer() = default;
  ScanBuffer(const ScanBuffer&) = delete;
  ScanBuffer& operator=(const ScanBuffer&) = delete;
  ~ScanBuffer();

  // Maps size bytes plus the slack; false (and no buffer) when the system
  // refuses. An earlier mapping is released first.
  bool Allocate(size_t size);
  void Release();

  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;
};

// Memory for a large array that is used throughout, such as the slots of a
// hash table: from kMappedArrayBytes up mapped from the system as a
// ScanBuffer is, its pages committed at once (huge pages from kHugePageBytes
// up) and handed back to the system when freed; smaller from the heap.
// Throws std::bad_alloc when the system refuses.
void* AllocateLarge(size_t bytes);
// Frees what AllocateLarge gave for the same byte count.
void FreeLarge(void* memory, size_t bytes);

// Whether AllocateLarge maps this size from the system (whole pages, at a
// page boundary) rather than taking it from the heap.
constexpr bool MapsLarge(size_t bytes) { return bytes >= kMappedArrayBytes; }

// Bytes rounded up to whole pages of the system.
size_t WholePages(size_t bytes);

// AllocateLarge without committing the pages of a mapped size: for room most
// of which other pages are moved into, or written at once anyway. Freed with
// FreeLarge.
void* ReserveLarge(size_t bytes);

// Resizes what AllocateLarge, ReserveLarge or this gave for oldBytes (null
// for none) to newBytes, keeping the bytes both sizes hold; freed with
// newBytes after. From one mapped size to another the pages are remapped
// rather than copied, those added committed at once when commit is set;
// otherwise a new array takes a copy. Throws std::bad_alloc when the system
// refuses, the old array then staying as it was.
void* ResizeLarge(void* memory, size_t oldBytes, size_t newBytes, bool commit);

// Moves the pages of a mapped array (AllocateLarge, ReserveLarge or
// ResizeLarge gave it for bytes) to `to`, a page boundary inside another
// mapped array that spans WholePages(bytes) from there, in place of that
// array's pages there: its bytes, without a copy. The source is then gone, as
// if freed. False, with nothing moved, when the system refuses.
bool MoveLargePages(void* from, size_t bytes, void* to);

// A standard allocator over a pair of functions of Memory (Allocate, Free),
// for containers of large arrays.
template <typename T, typename Memory>
struct ArrayAllocator {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  using value_type = T;

  ArrayAllocator() = default;
  template <typename U>
  ArrayAllocator(const ArrayAllocator<U, Memory>&) {}

  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(Memory::Allocate(count * sizeof(T)));
  }
  void deallocate(T* memory, size_t count) { Memory::Free(memory, count * sizeof(T)); }

  template <typename U>
  bool operator==(const ArrayAllocator<U, Memory>&) const {
    return true;
  }
};

struct LargeArrays {
  static void* Allocate(size_t bytes) { return AllocateLarge(bytes); }
  static void Free(void* memory, size_t bytes) { FreeLarge(memory, bytes); }
};

// Containers of arrays used throughout, over AllocateLarge.
template <typename T>
using LargeArrayAllocator = ArrayAllocator<T, LargeArrays>;

// From this size up a short-lived array is mapped in whole huge pages.
inline constexpr size_t kHugePagesArrayBytes = kHugePageBytes / 4;

// Memory for a short-lived array written soon after, such as the sorted
// entries of a table merge: from kHugePagesArrayBytes up mapped in whole huge
// pages, committed at once, whatever its size. On a virtual machine the first
// write to each fresh small page costs a fault in the host as well, which
// for an array of a megabyte took several milliseconds; a huge page takes
// one. Costs up to a huge page beyond the size while it lives; smaller sizes
// as AllocateLarge gives them. Throws std::bad_alloc when the system refuses.
void* AllocateHugePages(size_t bytes);
// Frees what AllocateHugePages gave for the same byte count.
void FreeHugePages(void* memory, size_t bytes);

struct HugePageArrays {
  static void* Allocate(size_t bytes) { return AllocateHugePages(bytes); }
  static void Free(void* memory, size_t bytes) { FreeHugePages(memory, bytes); }
};

// Containers of short-lived arrays, over AllocateHugePages.
template <typename T>
using HugePageArrayAllocator = ArrayAllocator<T, HugePageArrays>;

// Asks the processor to bring the cache line at address in for reading. The
// compiler counts a prefetch as no effect, so a function that only prefetches
// would be dropped whole with its calls; the empty volatile statement is an
// effect that keeps it.
inline void PrefetchForRead(const void* address) {
  __builtin_prefetch(address, 0, 3);
  asm volatile("");
}

// Asks the processor for the cache line at address, ready to be written:
// one request takes it from whichever core holds it, where a store would
// wait for it. The instruction is a hint in the space every x86-64
// processor ignores when it lacks it.
inline void PrefetchForWrite(const void* address) {
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
}

// PrefetchForRead of every cache line of the bytes [start, start + size),
// size above zero: a step of one line cannot pass over one, and the last byte
// catches a line the steps end short of.
inline void PrefetchRangeForRead(const void* start, size_t size) {
  constexpr size_t kCacheLine = 64;
  const char* bytes = static_cast<const char*>(start);
  for (size_t offset = 0; offset < size; offset += kCacheLine) PrefetchForRead(bytes + offset);
  PrefetchForRead(bytes + size - 1);
}

// The most memory the process has held resident so far, in bytes.
uint64_t PeakResidentBytes();

// The memory the process holds resident now, in bytes; 0 when unknown.
uint64_t ResidentBytes();

// Hands the allocator's free memory back to the system, so that a large
// release (an evicted cache entry) lowers the resident size rather than
// staying behind in the allocator's arenas for the next peak.
void ReturnFreedMemory();

// Blocks from this size up are mapped from the system and given back when
// freed, whatever sizes were freed before. The allocator otherwise raises
// that bound as large blocks are freed, and a server whose connection
// threads copy reports of megabytes keeps the freed copies in one arena per
// thread: resident memory that grows with the clients and never falls.
inline constexpr size_t kMappedBlockBytes = 262144;
void KeepLargeBlocksMapped();

}  // namespace tarv::platform
