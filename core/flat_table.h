#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/byte_reader.h"
#include "core/hash.h"
#include "core/key_arena.h"
#include "core/same_bytes.h"
#include "core/saturating.h"
#include "platform/memory.h"

namespace tarv {

// How a payload is stored in a summary and combined with the payload of the
// same key when tables are merged. Every payload type provides these three
// beside its own declaration (found by argument-dependent lookup); the plain
// counter's are here.
inline void WritePayload(std::string& out, const uint64_t& count) { AppendU64(out, count); }
inline void ReadPayload(ByteReader& reader, uint64_t& count) { count = reader.U64(); }
inline void MergePayload(uint64_t& target, const uint64_t& incoming) { AddCapped(target, incoming); }

// Open-addressing hash table for the hot path of a scan: one flat array of
// slots with inline payloads, linear probing, keys kept once in a byte arena,
// no deletion. The caller supplies every key's hash; the table stores it and
// never hashes a key itself, so growing, merging and writing need no keys
// hashed again. Used by one thread at a time.
template <typename Payload>
class FlatTable {
 public:
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  static constexpr size_t kInitialSlots = 64;
  // A probe that passes this many used slots never comes of honest hashes at
  // seven tenths load (the longest is some 150 at 2^25 slots): it shows keys
  // whose hashes were made to collide, which would make each insertion walk
  // all the others. The table then places its keys by a hash no log line can
  // steer (Placement) and goes on.
  static constexpr size_t kLongProbe = 512;

  // An empty slot carries a default-constructed payload, so a new key starts
  // from the payload type's own defaults.
  struct Slot {
    uint64_t hash = 0;
    uint32_t keyOffset = kEmpty;
    uint32_t keyLength = 0;
    Payload payload{};

    bool used() const { return keyOffset != kEmpty; }
  };

  // Walks the used slots in ascending slot index. A key view is valid until
  // the next insertion into the table.
  template <bool kConst>
  class Iterator {
    using Table = std::conditional_t<kConst, const FlatTable, FlatTable>;
    using PayloadRef = std::conditional_t<kConst, const Payload&, Payload&>;

   public:
    struct Entry {
      uint64_t hash;
      std::string_view key;
      PayloadRef payload;
    };

    Iterator(Table* table, size_t index) : table_(table), index_(index) { SkipEmpty(); }

    Entry operator*() const {
      auto& slot = table_->slots_[index_];
      return Entry{slot.hash, table_->KeyOf(slot), slot.payload};
    }
    Iterator& operator++() {
      ++index_;
      SkipEmpty();
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    void SkipEmpty() {
      while (index_ < table_->slots_.size() && !table_->slots_[index_].used()) ++index_;
    }

    Table* table_;
    size_t index_;
  };

  FlatTable() : FlatTable(kInitialSlots) {}
  // Starts with slots slots (a power of two), for tables that mostly stay small.
  explicit FlatTable(size_t slots) : slots_(slots), mask_(slots - 1) {}

  // The payload of the key, inserted with a default payload when absent. A
  // slot matches when hash, length and key bytes are all equal, so two keys
  // whose hashes collide stay two entries. The scan's lookups mostly find
  // their key within a few probes of a table placed by the stored hash: that
  // path stays small enough to be inlined; a new key, a table to grow and a
  // long probe go out of line.
  Payload& FindOrAdd(uint64_t hash, std::string_view key) {
    if (placement_ == Placement::kStoredHash && !Full()) [[likely]] {
      size_t i = static_cast<size_t>(hash & mask_);
      for (size_t probes = 0; probes < kShortProbe; ++probes) {
        Slot& slot = slots_[i];
        if (!slot.used()) break;
        if (slot.hash == hash && slot.keyLength == key.size() && SameKey(slot, key)) return slot.payload;
        i = (i + 1) & mask_;
      }
    }
    return FindOrAddSlow(hash, key);
  }

  // For counter tables keyed by a hash composed from the hashes of several
  // parts: an entry matches on its hash alone, and makeKey() builds the key
  // text only when the hash is new. Keys whose hashes collide share one entry,
  // the first key being the one stored.
  template <typename MakeKey>
  Payload& FindOrAddByHash(uint64_t hash, MakeKey&& makeKey) {
    byHash_ = true;
    if (placement_ == Placement::kStoredHash && !Full()) [[likely]] {
      size_t i = static_cast<size_t>(hash & mask_);
      for (size_t probes = 0; probes < kShortProbe && slots_[i].used(); ++probes) {
        if (slots_[i].hash == hash) return slots_[i].payload;
        i = (i + 1) & mask_;
      }
    }
    return FindOrAddByHashSlow(hash, std::forward<MakeKey>(makeKey));
  }

  // FindOrAdd of the key the parts make joined. A stored key is compared with
  // the parts where it lies, so that a lookup that finds its key copies
  // nothing; the parts are joined only into a new entry's key.
  template <size_t N>
  Payload& FindOrAddJoined(uint64_t hash, const std::array<std::string_view, N>& parts) {
    if (placement_ != Placement::kStoredHash) [[unlikely]]
      return FindOrAdd(hash, Joined(parts));
    size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    GrowWhenFull();
    size_t i = IndexOf(hash, {});
    for (size_t probes = 0; slots_[i].used(); ++probes) {
      Slot& slot = slots_[i];
      if (slot.hash == hash && slot.keyLength == size && SameParts(slot, parts)) return slot.payload;
      if (probes == kLongProbe) {
        PlaceBy(Placement::kKeyedBytes);
        return FindOrAdd(hash, Joined(parts));
      }
      i = (i + 1) & mask_;
    }
    if (size >= kEmpty - keys_.size()) throw std::length_error("key arena of a table is full");
    const uint32_t offset = static_cast<uint32_t>(keys_.size());
    for (const std::string_view part : parts) keys_.Append(part);
    return Placed(slots_[i], hash, offset, static_cast<uint32_t>(size));
  }

  // The payload of a key, or null; never adds. Readers of a finished table use
  // it, so a lookup cannot change what they read.
  const Payload* Find(uint64_t hash, std::string_view key) const {
    size_t i = IndexOf(hash, key);
    while (slots_[i].used()) {
      const Slot& slot = slots_[i];
      if (slot.hash == hash && slot.keyLength == key.size() && SameKey(slot, key)) return &slot.payload;
      i = (i + 1) & mask_;
    }
    return nullptr;
  }

  // Places every entry again in ascending order of hash and key, in as many
  // slots as its count alone asks for, so the layout no longer depends on the
  // order the keys came in nor on the lookups made: a table built by one
  // thread and one merged from several chunks then read the same.
  void Canonicalize() {
    if (!canonical_) MergeCanonical({}, false);
  }

  // Merges the parts into this table as merging them one after another would
  // (an entry matches on hash and key, or with byHash on the hash alone, as
  // FindOrAddByHash fills a table: one entry per hash), and leaves the
  // canonical layout. One sort of every entry replaces a probe per entry and
  // the canonicalization after it.
  void MergeCanonical(std::span<const FlatTable* const> parts, bool byHash) { MergeCanonicalOf(parts, byHash); }

  // The same for parts dropped afterwards: a part's key arena taken whole is
  // freed as soon as it is copied, so that the parts and the merged table do
  // not all hold their keys at once.
  void MergeCanonicalDropping(std::span<FlatTable* const> parts, bool byHash) { MergeCanonicalOf(parts, byHash); }

  uint64_t count() const { return count_; }
  size_t SlotCount() const { return slots_.size(); }

  // Room for `entries` keys without growing. Entries walked in the slot order
  // of a larger table and added to a smaller one pile up behind one another
  // (the second half of the walk lands on the slots the first half filled),
  // so a merge or a read makes room for its source first.
  void Reserve(uint64_t entries) {
    size_t size = slots_.size();
    while ((entries + 1) * 10 >= static_cast<uint64_t>(size) * 7) size *= 2;
    if (size != slots_.size()) GrowTo(size);
  }
  // The slot a lookup of this hash probes first, for a prefetch ahead of it.
  const void* ProbeStart(uint64_t hash) const { return &slots_[static_cast<size_t>(hash & mask_)]; }

  // Hints for a lookup of this hash to come, so that its cache misses overlap
  // other work; neither changes the table. PrefetchSlot asks for the lines of
  // the first bytes (all by default) of the slot the probe starts at: the
  // hash, key and the payload's first fields. PrefetchKey reads that slot
  // (best once it is in the cache) and, when it holds the hash, asks for the
  // key bytes it points at, which a found key is compared with; when it holds
  // another key, the probe goes on, and the next slot is asked for instead.
  void PrefetchSlot(uint64_t hash, size_t bytes = sizeof(Slot)) const {
    platform::PrefetchRangeForRead(static_cast<const char*>(ProbeStart(hash)), std::min(bytes, sizeof(Slot)));
  }
  // PrefetchSlot of the bytes [from, from + bytes) of the slot alone, for a
  // payload of which a lookup's user reads only some fields.
  void PrefetchSlotBytes(uint64_t hash, size_t from, size_t bytes) const {
    if (from >= sizeof(Slot) || bytes == 0) return;
    platform::PrefetchRangeForRead(static_cast<const char*>(ProbeStart(hash)) + from, std::min(bytes, sizeof(Slot) - from));
  }
  void PrefetchKey(uint64_t hash) const {
    const size_t i = static_cast<size_t>(hash & mask_);
    const Slot& slot = slots_[i];
    if (!slot.used()) return;
    if (slot.hash != hash) {
      platform::PrefetchRangeForRead(reinterpret_cast<const char*>(&slots_[(i + 1) & mask_]), sizeof(Slot));
      return;
    }
    if (slot.keyLength == 0) return;
    platform::PrefetchRangeForRead(keys_.data() + slot.keyOffset, std::min<size_t>(slot.keyLength, kPrefetchKeyBytes));
  }

  // The payload of the slot the probe of this hash starts at when that slot
  // holds the hash, else null: a guess of a lookup's result (the key is not
  // compared, nor is the probe followed), for work done ahead that a wrong
  // guess only makes wasted.
  const Payload* GuessAtProbeStart(uint64_t hash) const {
    const Slot& slot = slots_[static_cast<size_t>(hash & mask_)];
    return slot.used() && slot.hash == hash ? &slot.payload : nullptr;
  }

  // Bytes of key text held, every key counted once.
  size_t ArenaBytes() const { return keys_.KeyBytes(); }

  Iterator<false> begin() { return {this, 0}; }
  Iterator<false> end() { return {this, slots_.size()}; }
  Iterator<true> begin() const { return {this, 0}; }
  Iterator<true> end() const { return {this, slots_.size()}; }

 private:
  std::string_view KeyOf(const Slot& slot) const {
    return std::string_view(keys_.data() + slot.keyOffset, slot.keyLength);
  }

  bool SameKey(const Slot& slot, std::string_view key) const {
    return SameBytes(keys_.data() + slot.keyOffset, key.data(), key.size());
  }

  // The load limit is checked before probing, so a lookup of a present key
  // may grow the table too; the count stays below seven tenths of the slots.
  bool Full() const { return (count_ + 1) * 10 >= static_cast<uint64_t>(slots_.size()) * 7; }
  void GrowWhenFull() {
    if (Full()) Grow();
  }

  // Probes the inlined lookup makes before it hands over to the whole one.
  static constexpr size_t kShortProbe = 4;

  template <typename MakeKey>
  [[gnu::noinline]] Payload& FindOrAddByHashSlow(uint64_t hash, MakeKey&& makeKey) {
    GrowWhenFull();
    size_t i = IndexOf(hash, {});
    for (size_t probes = 0; slots_[i].used(); ++probes) {
      if (slots_[i].hash == hash) return slots_[i].payload;
      if (probes == kLongProbe && placement_ == Placement::kStoredHash) {
        PlaceBy(Placement::kKeyedHash);
        return FindOrAddByHashSlow(hash, std::forward<MakeKey>(makeKey));
      }
      i = (i + 1) & mask_;
    }
    const auto& key = makeKey();
    return Insert(slots_[i], hash, std::string_view(key));
  }

  [[gnu::noinline]] Payload& FindOrAddSlow(uint64_t hash, std::string_view key) {
    GrowWhenFull();
    size_t i = IndexOf(hash, key);
    for (size_t probes = 0; slots_[i].used(); ++probes) {
      Slot& slot = slots_[i];
      if (slot.hash == hash && slot.keyLength == key.size() && SameKey(slot, key)) return slot.payload;
      if (probes == kLongProbe && placement_ == Placement::kStoredHash) {
        PlaceBy(Placement::kKeyedBytes);
        return FindOrAddSlow(hash, key);
      }
      i = (i + 1) & mask_;
    }
    return Insert(slots_[i], hash, key);
  }

  // Where a key's probe starts. Keys are placed by their stored hash, which
  // costs nothing and keeps the layout the same from run to run, until a probe
  // shows hashes made to collide; then by a hash keyed with the process'
  // secret: of the key's bytes (a stored hash may be shared by any number of
  // keys), or of the stored hash where entries match on the hash alone.
  enum class Placement : uint8_t { kStoredHash, kKeyedBytes, kKeyedHash };

  uint64_t PlacementHash(uint64_t hash, std::string_view key) const {
    switch (placement_) {
      case Placement::kStoredHash:
        return hash;
      case Placement::kKeyedBytes:
        return HashBytesKeyed(key, ProcessHashKey());
      case Placement::kKeyedHash:
        return Fmix64(hash ^ ProcessHashKey());
    }
    return hash;
  }
  size_t IndexOf(uint64_t hash, std::string_view key) const {
    if (placement_ == Placement::kStoredHash) [[likely]]
      return static_cast<size_t>(hash & mask_);
    return static_cast<size_t>(PlacementHash(hash, key) & mask_);
  }

  // Entries that match on the hash alone are placed by it; others by their
  // key's bytes.
  Placement KeyedPlacement() const { return byHash_ ? Placement::kKeyedHash : Placement::kKeyedBytes; }

  void PlaceBy(Placement placement) {
    placement_ = placement;
    GrowTo(slots_.size());
  }

  // Doubles the slots.
  void Grow() { GrowTo(slots_.size() * 2); }

  // Places every used slot again in `size` slots (a power of two, at least
  // the count's share); keys and payloads are moved, never touched.
  void GrowTo(size_t size) {
    canonical_ = false;
    std::vector<Slot, platform::LargeArrayAllocator<Slot>> grown(size);
    PlaceAll(slots_, grown);
    slots_ = std::move(grown);
    mask_ = slots_.size() - 1;
  }

  // Moves the used slots of from into the empty slots of to by the placement
  // in force; their keys are in this table's arena.
  template <typename Slots>
  void PlaceAll(Slots& from, Slots& to) const {
    const uint64_t mask = to.size() - 1;
    for (Slot& slot : from) {
      if (!slot.used()) continue;
      size_t i = static_cast<size_t>(PlacementHash(slot.hash, KeyOf(slot)) & mask);
      while (to[i].used()) i = (i + 1) & mask;
      to[i] = std::move(slot);
    }
  }

  Payload& Insert(Slot& slot, uint64_t hash, std::string_view key) {
    // Offsets are 32-bit and 0xFFFFFFFF marks an empty slot.
    if (key.size() >= kEmpty - keys_.size()) throw std::length_error("key arena of a table is full");
    uint32_t offset = static_cast<uint32_t>(keys_.size());
    keys_.Append(key);
    return Placed(slot, hash, offset, static_cast<uint32_t>(key.size()));
  }
  Payload& Placed(Slot& slot, uint64_t hash, uint32_t offset, uint32_t length) {
    slot.hash = hash;
    slot.keyOffset = offset;
    slot.keyLength = length;
    ++count_;
    canonical_ = false;
    return slot.payload;
  }

  template <size_t N>
  bool SameParts(const Slot& slot, const std::array<std::string_view, N>& parts) const {
    const char* at = keys_.data() + slot.keyOffset;
    for (const std::string_view part : parts) {
      if (!SameBytes(at, part.data(), part.size())) return false;
      at += part.size();
    }
    return true;
  }
  template <size_t N>
  static std::string Joined(const std::array<std::string_view, N>& parts) {
    std::string key;
    for (const std::string_view part : parts) key += part;
    return key;
  }

  static constexpr size_t kUnbounded = ~size_t{0};
  // A longer key's rest streams in behind its first lines as it is compared.
  static constexpr size_t kPrefetchKeyBytes = 256;

  static constexpr size_t kPlaceAhead = 8;

  template <typename Part>
  void MergeCanonicalOf(std::span<Part* const> parts, bool byHash) {
    auto tableOf = [&](uint32_t source) -> const FlatTable& { return source == 0 ? *this : *parts[source - 1]; };
    // Where a part's arena has been taken whole, its keys are read from the
    // copy.
    std::vector<uint32_t> arenaBase(parts.size() + 1, kEmpty);
    auto keyOf = [&](const Ref& ref) {
      const Slot& slot = tableOf(ref.source).slots_[ref.slot];
      if (arenaBase[ref.source] == kEmpty) return tableOf(ref.source).KeyOf(slot);
      return std::string_view(keys_.data() + arenaBase[ref.source] + slot.keyOffset, slot.keyLength);
    };
    const Refs refs = SortedRefs(parts, byHash);
    auto sameEntry = [&](const Ref& a, const Ref& b) { return a.hash == b.hash && (byHash || keyOf(a) == keyOf(b)); };

    // The keys this table holds stay where they are in its arena; the parts'
    // new ones are added after them. A part whose entries are all new brings
    // its arena whole, in one copy, rather than key by key in hash order.
    // Keys are compared once, here: a long key's bytes are scattered over
    // the parts' arenas, and each later pass reads whether a ref joins the
    // entry of the one before it.
    std::vector<uint8_t> sharesEntries(parts.size() + 1, 0);
    std::vector<bool> joinsPrevious(refs.size(), false);
    uint64_t entries = 0;
    for (size_t r = 0; r < refs.size(); ++r) {
      if (r > 0 && sameEntry(refs[r - 1], refs[r])) {
        joinsPrevious[r] = true;
        sharesEntries[refs[r].source] = 1;
        continue;
      }
      ++entries;
    }
    // A part freed after the merge gives its arena's pages; a kept one a copy.
    size_t keyEnd = keys_.size();
    bool takesPages = false;
    for (uint32_t source = 1; source <= parts.size(); ++source) {
      if (sharesEntries[source]) continue;
      const KeyArena& arena = parts[source - 1]->keys_;
      if constexpr (std::is_const_v<Part>) {
        keyEnd += arena.size();
      } else {
        keyEnd = KeyArena::EndAfterTaking(keyEnd, arena);
        takesPages = takesPages || KeyArena::TakesPages(arena);
      }
    }
    for (size_t r = 0; r < refs.size(); ++r) {
      if (refs[r].source != 0 && sharesEntries[refs[r].source] && !joinsPrevious[r]) {
        keyEnd += keyOf(refs[r]).size();
      }
    }
    size_t size = kInitialSlots;
    while ((entries + 1) * 10 >= static_cast<uint64_t>(size) * 7) size *= 2;
    if (keyEnd >= kEmpty) throw std::length_error("key arena of a table is full");
    keys_.Reserve(keyEnd, !takesPages);
    for (uint32_t source = 1; source <= parts.size(); ++source) {
      if (sharesEntries[source]) continue;
      if constexpr (std::is_const_v<Part>) {
        const KeyArena& arena = parts[source - 1]->keys_;
        arenaBase[source] = static_cast<uint32_t>(keys_.size());
        keys_.Append(std::string_view(arena.data(), arena.size()));
      } else {
        arenaBase[source] = static_cast<uint32_t>(keys_.Take(std::move(parts[source - 1]->keys_)));
      }
    }

    std::vector<Slot, platform::LargeArrayAllocator<Slot>> placed(size);
    const uint64_t mask = size - 1;
    // A part placed by a keyed hash had hashes made to collide: the merged
    // table is placed so too.
    for (uint32_t source = 0; source <= parts.size(); ++source) byHash_ = byHash_ || byHash || tableOf(source).byHash_;
    for (uint32_t source = 0; source <= parts.size(); ++source) {
      if (tableOf(source).placement_ != Placement::kStoredHash) placement_ = KeyedPlacement();
    }
    auto startOf = [&](const Ref& ref) {
      if (placement_ == Placement::kStoredHash) return static_cast<size_t>(ref.hash & mask);
      return static_cast<size_t>(PlacementHash(ref.hash, keyOf(ref)) & mask);
    };
    for (size_t r = 0; r < refs.size();) {
      // The slots a few entries ahead are far apart in both tables.
      if (r + kPlaceAhead < refs.size()) {
        const Ref& ahead = refs[r + kPlaceAhead];
        platform::PrefetchForRead(&placed[static_cast<size_t>(ahead.hash & mask)]);
        platform::PrefetchForRead(&tableOf(ahead.source).slots_[ahead.slot]);
      }
      const Ref& first = refs[r];
      size_t i = startOf(first);
      for (size_t probes = 0; placed[i].used(); ++probes) {
        if (probes == kLongProbe && placement_ == Placement::kStoredHash) {
          placement_ = KeyedPlacement();
          std::vector<Slot, platform::LargeArrayAllocator<Slot>> again(size);
          PlaceAll(placed, again);
          placed = std::move(again);
          i = startOf(first);
          probes = 0;
          continue;
        }
        i = (i + 1) & mask;
      }
      Slot& slot = placed[i];
      // A key this table holds keeps its payload; a new one starts from the
      // default, as an insertion would.
      if (first.source == 0) {
        slot = std::move(slots_[first.slot]);
      } else {
        const Slot& from = parts[first.source - 1]->slots_[first.slot];
        slot.hash = first.hash;
        slot.keyLength = from.keyLength;
        if (arenaBase[first.source] != kEmpty) {
          slot.keyOffset = arenaBase[first.source] + from.keyOffset;
        } else {
          slot.keyOffset = static_cast<uint32_t>(keys_.size());
          keys_.Append(keyOf(first));
        }
        MergePayload(slot.payload, from.payload);
      }
      size_t next = r + 1;
      for (; next < refs.size() && joinsPrevious[next]; ++next) {
        MergePayload(slot.payload, tableOf(refs[next].source).slots_[refs[next].slot].payload);
      }
      r = next;
    }
    slots_ = std::move(placed);
    count_ = entries;
    mask_ = mask;
    canonical_ = true;
  }

  // An entry of this table (source 0) or of a part (source p + 1) to merge.
  struct Ref {
    uint64_t hash;
    uint32_t source;
    uint32_t slot;
  };
  // Written once and freed after the merge: in huge pages, whose first
  // writes fault far fewer times.
  using Refs = std::vector<Ref, platform::HugePageArrayAllocator<Ref>>;

  // Every used slot of this table and the parts in ascending order of hash,
  // then key (unless byHash), then source. The refs are first spread over
  // buckets by the top bits of their hash, which keeps that order between
  // buckets, so only the few refs of one bucket are sorted together.
  Refs SortedRefs(std::span<const FlatTable* const> parts, bool byHash) const {
    auto tableOf = [&](uint32_t source) -> const FlatTable& { return source == 0 ? *this : *parts[source - 1]; };
    auto keyOf = [&](const Ref& ref) { return tableOf(ref.source).KeyOf(tableOf(ref.source).slots_[ref.slot]); };
    uint64_t total = count_;
    for (const FlatTable* part : parts) total += part->count_;
    int bits = 0;
    while (bits < kMaxBucketBits && (total >> bits) > kRefsPerBucket) ++bits;
    auto bucketOf = [bits](uint64_t hash) { return bits == 0 ? size_t{0} : static_cast<size_t>(hash >> (64 - bits)); };

    std::vector<size_t> starts((size_t{1} << bits) + 1, 0);
    for (uint32_t source = 0; source <= parts.size(); ++source) {
      for (const Slot& slot : tableOf(source).slots_) {
        if (slot.used()) ++starts[bucketOf(slot.hash) + 1];
      }
    }
    for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    Refs refs(starts.back());
    std::vector<size_t> fill(starts.begin(), starts.end() - 1);
    for (uint32_t source = 0; source <= parts.size(); ++source) {
      const auto& slots = tableOf(source).slots_;
      for (uint32_t i = 0; i < slots.size(); ++i) {
        if (slots[i].used()) refs[fill[bucketOf(slots[i].hash)]++] = Ref{slots[i].hash, source, i};
      }
    }
    auto before = [&](const Ref& a, const Ref& b) {
      if (a.hash != b.hash) return a.hash < b.hash;
      if (a.source == b.source && a.slot == b.slot) return false;  // a sort compares a ref with itself
      if (!byHash) {
        const int order = keyOf(a).compare(keyOf(b));
        if (order != 0) return order < 0;
      }
      return a.source < b.source;
    };
    for (size_t b = 0; b + 1 < starts.size(); ++b) {
      std::sort(refs.begin() + static_cast<std::ptrdiff_t>(starts[b]),
                refs.begin() + static_cast<std::ptrdiff_t>(starts[b + 1]), before);
    }
    return refs;
  }
  static constexpr int kMaxBucketBits = 16;
  static constexpr uint64_t kRefsPerBucket = 64;

  std::vector<Slot, platform::LargeArrayAllocator<Slot>> slots_;
  KeyArena keys_;
  uint64_t count_ = 0;
  uint64_t mask_;
  bool canonical_ = false;  // laid out by Canonicalize, nothing added since
  Placement placement_ = Placement::kStoredHash;
  bool byHash_ = false;  // filled by FindOrAddByHash: entries match on the hash alone
};

// Adds every entry of part into target (matched on hash and key), combining
// payloads by their merge rule. The target makes room for the part first:
// walked in slot order, a larger part's entries would pile up in a smaller
// target as it grows.
template <typename Payload>
void MergeTable(FlatTable<Payload>& target, const FlatTable<Payload>& part) {
  target.Reserve(part.count());
  for (const auto& entry : part) MergePayload(target.FindOrAdd(entry.hash, entry.key), entry.payload);
}

// Appends the table as a summary stores it: the count, then per used slot in
// slot order its hash, key length, key bytes and payload.
template <typename Payload>
void WriteTable(std::string& out, const FlatTable<Payload>& table) {
  AppendU64(out, table.count());
  for (const auto& entry : table) {
    AppendU64(out, entry.hash);
    AppendU32(out, static_cast<uint32_t>(entry.key.size()));
    AppendBytes(out, entry.key);
    WritePayload(out, entry.payload);
  }
}

// The bytes WritePayload stores for a default payload: what every stored
// entry of the type carries after its hash and key, as honest writers store it.
template <typename Payload>
uint64_t StoredPayloadBytes() {
  static const uint64_t bytes = [] {
    std::string out;
    WritePayload(out, Payload{});
    return static_cast<uint64_t>(out.size());
  }();
  return bytes;
}

// Makes room in a table for the `count` entries a stored table announces, as
// far as the bytes left could hold them written in full: a table read in the
// slot order of a larger one must not pile its entries up as it grows, and a
// count that the bytes cannot hold must not take memory.
template <typename Payload>
void ReserveForStored(const ByteReader& reader, FlatTable<Payload>& table, uint64_t count) {
  constexpr uint64_t kEntryHeaderBytes = 12;  // hash and key length
  table.Reserve(std::min<uint64_t>(count, reader.Remaining() / (kEntryHeaderBytes + StoredPayloadBytes<Payload>())));
}

// Reads what WriteTable wrote and merges each entry into the table under its
// stored hash. On input that ends early the reader is failed and reading
// stops; entries merged before stay. Hashes made to collide cost the table a
// keyed placement, not a walk over all the others per entry.
template <typename Payload>
void ReadTableInto(ByteReader& reader, FlatTable<Payload>& table) {
  uint64_t count = reader.U64();
  constexpr uint64_t kEntryHeaderBytes = 12;  // hash and key length
  if (!reader.CheckCount(count, kEntryHeaderBytes)) return;
  ReserveForStored(reader, table, count);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t hash = reader.U64();
    uint32_t length = reader.U32();
    std::string_view key = reader.Bytes(length);
    Payload incoming{};
    ReadPayload(reader, incoming);
    if (reader.failed()) return;
    MergePayload(table.FindOrAdd(hash, key), incoming);
  }
}

}  // namespace tarv
