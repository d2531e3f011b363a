#pragma once

// The keys a sink's requests name by index (nodes, referrer hosts), found by
// their text as logged, and a table's payloads by those indexes: a file's
// lines name a few such keys over and over, and the analyses that add the
// requests then neither read nor hash their texts again. Internal to the
// accumulation.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/flat_table.h"
#include "core/hash.h"
#include "logs/requests/recognition.h"
#include "logs/requests/recognition_text.h"
#include "logs/scan.h"

namespace tarv {

// The keys of one kind of a sink, found by their text as logged in byText
// (which holds index + 1).
class SinkKeys {
 public:
  SinkKeys(std::vector<SinkKey>& keys, FlatTable<uint32_t>& byText) : keys_(keys), byText_(byText) {}

  // The index of the key a text is counted under (card numbers masked),
  // kNoKey for an empty text; a key met first is added to the sink.
  uint32_t Of(std::string_view text) {
    if (text.empty()) return kNoKey;
    if (last_ != kNoKey && recognition::SameText(keys_[last_].text, text)) return last_;
    // Most files name a handful of them: comparing with each costs less than
    // hashing the text.
    if (keys_.size() <= kFewKeys) {
      for (uint32_t i = 0; i < keys_.size(); ++i) {
        if (recognition::SameText(keys_[i].text, text)) return last_ = i;
      }
    }
    const uint64_t textHash = HashBytes(text);
    uint32_t& known = byText_.FindOrAdd(textHash, text);  // index + 1, 0 while new
    if (known == 0) {
      char buffer[kTextBuffer];
      const std::string_view key = MaskCardDigits(text, buffer);
      const uint64_t hash = key.data() == text.data() ? textHash : HashBytes(key);
      keys_.push_back(SinkKey{std::string(text), std::string(key), hash});
      known = static_cast<uint32_t>(keys_.size());
    }
    last_ = known - 1;
    return last_;
  }

 private:
  static constexpr size_t kFewKeys = 8;

  std::vector<SinkKey>& keys_;
  FlatTable<uint32_t>& byText_;
  uint32_t last_ = kNoKey;
};

// The payloads of a table by the index of a sink's key, for the requests of
// one sink: a pointer stays valid while the table neither gains a key nor
// grows, so any change of either forgets them all.
template <typename Payload>
class KeySlots {
 public:
  Payload& Find(FlatTable<Payload>& table, uint32_t index, const SinkKey& key) {
    if (!Unchanged(table)) Forget(table);
    if (Payload* known = SlotOf(index)) return *known;
    Payload& found = table.FindOrAdd(key.hash, key.key);
    if (!Unchanged(table)) Forget(table);
    SlotOf(index) = &found;
    return found;
  }

 private:
  bool Unchanged(const FlatTable<Payload>& table) const {
    return &table == table_ && table.count() == count_ && table.SlotCount() == slotCount_;
  }
  void Forget(const FlatTable<Payload>& table) {
    std::fill(std::begin(few_), std::end(few_), nullptr);
    std::fill(more_.begin(), more_.end(), nullptr);
    table_ = &table;
    count_ = table.count();
    slotCount_ = table.SlotCount();
  }

  // The first few in place: one is made for every batch of records, and most
  // files name only a few keys.
  Payload*& SlotOf(uint32_t index) {
    if (index < kFew) return few_[index];
    if (index - kFew >= more_.size()) more_.resize(index - kFew + 1, nullptr);
    return more_[index - kFew];
  }

  static constexpr uint32_t kFew = 8;
  Payload* few_[kFew] = {};
  std::vector<Payload*> more_;
  const FlatTable<Payload>* table_ = nullptr;
  uint64_t count_ = 0;
  size_t slotCount_ = 0;
};

}  // namespace tarv
