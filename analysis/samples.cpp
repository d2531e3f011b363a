#include "analysis/samples.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include "analysis/analysis.h"
#include "analysis/record_facts.h"
#include "core/side_by_side.h"
#include "logs/requests/recognition.h"
#include "platform/memory.h"

namespace tarv {
namespace {

// The first `length` bytes of the line, card numbers masked.
void KeepLineText(std::string& text, const SinkLine& line, uint32_t length) {
  text.assign(line.text.data, length);
  MaskCardDigits(line.text.view(), text);
}

// A sample key as the index holds it: 0 marks an empty slot.
uint64_t IndexKey(uint64_t key) { return key == 0 ? 1 : key; }

size_t HomeSlot(const SampleIndex& index, uint64_t key) {
  return static_cast<size_t>(key & (index.size() - 1));
}

// Linear probing from the key's home slot to its slot or the first empty one.
size_t ProbeSample(const SampleIndex& index, uint64_t key) {
  const size_t mask = index.size() - 1;
  size_t i = HomeSlot(index, key);
  while (index[i].key != 0 && index[i].key != key) i = (i + 1) & mask;
  return i;
}

void RebuildSampleIndex(Analysis& a, size_t slots) {
  SampleIndex index(slots);
  for (const SampleSlot& slot : a.sampleIndex) {
    if (slot.key != 0) index[ProbeSample(index, slot.key)] = slot;
  }
  a.sampleIndex = std::move(index);
}

StoredLine LineOf(const Analysis& a, const SinkLine& from) {
  StoredLine line;
  line.lineNumber = from.lineNumber;
  line.offset = from.offset;
  line.schemaId = from.schemaId;
  line.length = static_cast<uint32_t>(std::min<uint64_t>(from.text.length, kStoredLineMaxLength));
  line.sourceIndex = a.sourceIndex;
  return line;
}

void NoteSchema(Analysis& a, const SinkLine& line) {
  if (line.schemaId == a.lastSchemaId) return;
  a.lastSchemaId = line.schemaId;
  if (line.columns != nullptr && !line.columns->empty() && !a.lineSchemas.contains(line.schemaId)) {
    a.lineSchemas.emplace(line.schemaId, *line.columns);
  }
}

// Part is a const Analysis, whose texts and entries a merge copies, or an
// Analysis freed after the merge, whose texts and entries it takes: std::move
// of a const member copies.

// Brings a part's line text into the target; the new 1-based index, or 0.
template <typename Part>
uint32_t Rehome(Analysis& target, Part& part, uint32_t textIndex) {
  if (textIndex == 0 || textIndex > part.lineTexts.size()) return 0;
  target.lineTexts.push_back(std::move(part.lineTexts[textIndex - 1]));
  return static_cast<uint32_t>(target.lineTexts.size());
}

template <typename Part>
void MergeSearchHits(Analysis& target, Part& part) {
  target.searchMatches += part.searchMatches;
  target.searchLimit = std::max(target.searchLimit, part.searchLimit);
  if (part.searchHits.empty()) return;
  for (StoredLine hit : part.searchHits) {
    hit.textIndex = Rehome(target, part, hit.textIndex);
    target.searchHits.push_back(hit);
  }
  std::stable_sort(target.searchHits.begin(), target.searchHits.end(), StoredLineBefore);
  if (target.searchLimit != 0 && target.searchHits.size() > target.searchLimit) {
    target.searchHits.resize(static_cast<size_t>(target.searchLimit));
  }
}

template <typename Part>
void MergeSampleEntry(Analysis& target, Part& part, uint64_t key, const LineSamples& p) {
  // Merging is not limited by the budgets: the part's entries were.
  const size_t entries = target.samples.size();
  LineSamples& e = *FindOrAddSamples(target, key, true);
  if (target.samples.size() != entries) {
    e.login = p.login;
    e.bytes = p.bytes;
    std::vector<uint64_t>& heap = p.login ? target.loginSampleHeap : target.sampleHeap;
    heap.push_back(IndexKey(key));
    std::push_heap(heap.begin(), heap.end());
  }
  StoredLine gathered[4 * kSampleLines];
  size_t n = 0;
  for (int i = 0; i < e.firstCount; ++i) gathered[n++] = e.first[i];
  for (int i = 0; i < e.lastCount; ++i) gathered[n++] = e.last[i];
  // The part's lines bring their texts along; the target's live there already.
  for (int i = 0; i < p.firstCount; ++i) gathered[n++] = p.first[i];
  for (int i = 0; i < p.lastCount; ++i) gathered[n++] = p.last[i];
  for (size_t i = size_t{e.firstCount} + e.lastCount; i < n; ++i) {
    gathered[i].textIndex = Rehome(target, part, gathered[i].textIndex);
  }
  std::stable_sort(gathered, gathered + n, StoredLineBefore);

  e.count += p.count;
  size_t firstCount = std::min<size_t>(kSampleLines, n);
  size_t lastStart = n > 2 * kSampleLines ? n - kSampleLines : kSampleLines;
  size_t lastCount = n > lastStart ? n - lastStart : 0;
  for (size_t i = 0; i < firstCount; ++i) e.first[i] = gathered[i];
  for (size_t i = 0; i < lastCount; ++i) e.last[i] = gathered[lastStart + i];
  e.firstCount = static_cast<uint8_t>(firstCount);
  e.lastCount = static_cast<uint8_t>(lastCount);
  e.ringPos = 0;
}

template <typename Part>
void MergeSamplesAndHitsOf(Analysis& target, Part& part) {
  MergeSearchHits(target, part);
  target.sampleCeiling = std::min(target.sampleCeiling, part.sampleCeiling);
  target.loginSampleCeiling = std::min(target.loginSampleCeiling, part.loginSampleCeiling);
  if (target.samples.empty() && target.lineTexts.empty()) {
    target.samples = std::move(part.samples);
    target.sampleKeys = std::move(part.sampleKeys);
    target.sampleIndex = std::move(part.sampleIndex);
    target.lineTexts = std::move(part.lineTexts);
    target.sampleHeap = std::move(part.sampleHeap);
    target.loginSampleHeap = std::move(part.loginSampleHeap);
    target.freeLineTexts = std::move(part.freeLineTexts);
  } else {
    for (size_t i = 0; i < part.samples.size() && i < part.sampleKeys.size(); ++i) {
      MergeSampleEntry(target, part, part.sampleKeys[i], part.samples[i]);
    }
  }
  for (const auto& [id, columns] : part.lineSchemas) {
    if (!target.lineSchemas.contains(id)) target.lineSchemas.emplace(id, columns);
  }
}

}  // namespace

LineSamples* FindOrAddSamples(Analysis& a, uint64_t key, bool create) {
  uint64_t k = IndexKey(key);
  // The list is mapped and committed whole: it starts at kSampleReserve and
  // doubles, but not past the entries the budgets hold (each counts
  // kSampleEntryBytes at least), which for an owner of a small share of the
  // keys is less. Only a merge, which the budgets do not hold, goes past
  // them, and the list then doubles again.
  auto most = [&a] { return static_cast<size_t>((a.sampleBudget + a.loginSampleBudget) / kSampleEntryBytes + 2); };
  if (a.sampleIndex.empty()) {
    if (!create) return nullptr;
    a.sampleIndex.assign(a.sampleIndexSlots, SampleSlot{});
    a.samples.reserve(std::min<size_t>(kSampleReserve, most()));
    a.sampleKeys.reserve(std::min<size_t>(kSampleReserve, most()));
  }
  for (;;) {
    size_t i = ProbeSample(a.sampleIndex, k);
    if (a.sampleIndex[i].key == k) return &a.samples[a.sampleIndex[i].entry];
    if (!create) return nullptr;
    if (a.samples.size() * 2 + 2 <= a.sampleIndex.size()) {
      if (a.samples.size() == a.samples.capacity()) {
        const size_t doubled = std::max<size_t>(2 * a.samples.size(), 1);
        const size_t room = a.samples.size() < most() ? std::min(doubled, most()) : doubled;
        a.samples.reserve(room);
        a.sampleKeys.reserve(room);
      }
      a.sampleIndex[i] = SampleSlot{k, static_cast<uint32_t>(a.samples.size())};
      a.samples.emplace_back();
      a.sampleKeys.push_back(k);
      a.sampleBytes += kSampleEntryBytes;
      return &a.samples.back();
    }
    RebuildSampleIndex(a, a.sampleIndex.size() * 2);
  }
}

const LineSamples* FindSamples(const Analysis& a, uint64_t key) {
  if (a.sampleIndex.empty()) return nullptr;
  const uint64_t k = IndexKey(key);
  const size_t i = ProbeSample(a.sampleIndex, k);
  return a.sampleIndex[i].key == k ? &a.samples[a.sampleIndex[i].entry] : nullptr;
}

void PrefetchSampleSlot(const Analysis& a, uint64_t key) {
  if (a.sampleIndex.empty()) return;
  platform::PrefetchForRead(&a.sampleIndex[HomeSlot(a.sampleIndex, IndexKey(key))]);
}

void PrefetchSampleEntry(const Analysis& a, uint64_t key) {
  if (a.sampleIndex.empty()) return;
  const uint64_t k = IndexKey(key);
  const SampleSlot& slot = a.sampleIndex[HomeSlot(a.sampleIndex, k)];
  if (slot.key != k || slot.entry >= a.samples.size()) return;
  platform::PrefetchRangeForRead(&a.samples[slot.entry], sizeof(LineSamples));
}

namespace {

// Takes an entry's key out of the index by moving the keys after it back,
// and its entry out of the list by moving the last one into its place.
void RemoveSampleEntry(Analysis& a, uint64_t key) {
  SampleIndex& index = a.sampleIndex;
  const size_t mask = index.size() - 1;
  size_t hole = ProbeSample(index, key);
  if (index[hole].key != key) return;
  const uint32_t entry = index[hole].entry;
  for (size_t j = (hole + 1) & mask; index[j].key != 0; j = (j + 1) & mask) {
    // A key may fill the hole when its home does not lie after the hole.
    const size_t home = HomeSlot(index, index[j].key);
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      index[hole] = index[j];
      hole = j;
    }
  }
  index[hole] = SampleSlot{};
  LineSamples& gone = a.samples[entry];
  auto freeText = [&a](const StoredLine& line) {
    if (line.textIndex == 0) return;
    std::string().swap(a.lineTexts[line.textIndex - 1]);
    a.freeLineTexts.push_back(line.textIndex);
  };
  for (uint8_t i = 0; i < gone.firstCount; ++i) freeText(gone.first[i]);
  for (uint8_t i = 0; i < gone.lastCount; ++i) freeText(gone.last[i]);
  const size_t last = a.samples.size() - 1;
  if (entry != last) {
    a.samples[entry] = a.samples[last];
    a.sampleKeys[entry] = a.sampleKeys[last];
    index[ProbeSample(index, a.sampleKeys[entry])].entry = entry;
  }
  a.samples.pop_back();
  a.sampleKeys.pop_back();
}

// Drops the entries of the highest keys of a budget while it is exceeded,
// and refuses their keys from then on.
void KeepWithinBudget(Analysis& a, bool login) {
  uint64_t& bytes = login ? a.loginSampleBytes : a.sampleBytes;
  const uint64_t budget = login ? a.loginSampleBudget : a.sampleBudget;
  std::vector<uint64_t>& heap = login ? a.loginSampleHeap : a.sampleHeap;
  while (bytes > budget && !heap.empty()) {
    std::pop_heap(heap.begin(), heap.end());
    const uint64_t key = heap.back();
    heap.pop_back();
    (login ? a.loginSampleCeiling : a.sampleCeiling) = key;
    const LineSamples* entry = FindSamples(a, key);
    if (entry == nullptr) continue;
    bytes -= std::min<uint64_t>(bytes, entry->bytes);
    RemoveSampleEntry(a, key);
  }
}

void KeepSample(Analysis& a, uint32_t kind, uint64_t key, const SinkLine& line) {
  const bool login = kind == kSampleFailedLogin;
  const uint64_t k = IndexKey(key);
  if (k >= (login ? a.loginSampleCeiling : a.sampleCeiling)) return;
  uint64_t& budget = login ? a.loginSampleBytes : a.sampleBytes;

  size_t entries = a.samples.size();
  LineSamples* entry = FindOrAddSamples(a, k, true);
  if (a.samples.size() != entries) {
    entry->login = login;
    entry->bytes = kSampleEntryBytes;
    std::vector<uint64_t>& heap = login ? a.loginSampleHeap : a.sampleHeap;
    heap.push_back(k);
    std::push_heap(heap.begin(), heap.end());
    if (login) {
      a.sampleBytes -= kSampleEntryBytes;
      a.loginSampleBytes += kSampleEntryBytes;
    }
  }

  ++entry->count;
  StoredLine* slot;
  if (entry->firstCount < kSampleLines) {
    slot = &entry->first[entry->firstCount++];
  } else if (entry->lastCount < kSampleLines) {
    slot = &entry->last[entry->lastCount++];
  } else {
    // The ring keeps refreshing: it takes no new memory.
    slot = &entry->last[entry->ringPos];
    entry->ringPos = static_cast<uint8_t>((entry->ringPos + 1) % kSampleLines);
  }
  uint32_t textIndex = slot->textIndex;
  *slot = LineOf(a, line);
  slot->textIndex = textIndex;

  if (a.keepLineText) {
    if (slot->textIndex == 0) {
      if (a.freeLineTexts.empty()) {
        a.lineTexts.emplace_back();
        slot->textIndex = static_cast<uint32_t>(a.lineTexts.size());
      } else {
        slot->textIndex = a.freeLineTexts.back();
        a.freeLineTexts.pop_back();
      }
      budget += slot->length;
      entry->bytes += slot->length;
    }
    KeepLineText(a.lineTexts[slot->textIndex - 1], line, slot->length);
  }
  NoteSchema(a, line);
  KeepWithinBudget(a, login);
}

}  // namespace

void AddLineSample(Analysis& a, SampleKind kind, uint64_t subKey, const SinkLine& line) {
  if (line.text.empty() || (a.skip & kSkipSamples)) return;
  const uint64_t key = SampleKey(kind, subKey);
  if (a.requests != nullptr) {
    RecordSink& sink = *a.requests;
    std::vector<SampleRequest>& requests = sink.samples[KeyPartition(key, sink.partitionCount)];
    requests.push_back(SampleRequest{key, sink.LineIndex(line), kind});
    PrefetchAppends(requests);
    return;
  }
  KeepSample(a, kind, key, line);
}

void AddLineSample(Analysis& a, SampleKind kind, uint64_t subKey, const LogRecord& r) {
  AddLineSample(a, kind, subKey, SinkLineOf(r));
}

void AddSampleRequests(Analysis& a, std::span<const SampleRequest> requests, std::span<const SinkLine> lines) {
  for (size_t i = 0; i < requests.size(); ++i) {
    PrefetchRequestsAhead(requests, i, [&](const SampleRequest& ahead, LookupStep step) {
      if (step == LookupStep::kSlot) {
        PrefetchSampleSlot(a, ahead.key);
      } else {
        PrefetchSampleEntry(a, ahead.key);
      }
    });
    KeepSample(a, requests[i].kind, requests[i].key, lines[requests[i].line]);
  }
}

namespace {

// The entries of one budget: key and bytes.
using BudgetEntries = std::vector<std::pair<uint64_t, uint32_t>>;

void GatherBudgetEntries(const Analysis& a, BudgetEntries& general, BudgetEntries& login) {
  for (size_t i = 0; i < a.samples.size() && i < a.sampleKeys.size(); ++i) {
    (a.samples[i].login ? login : general).emplace_back(a.sampleKeys[i], a.samples[i].bytes);
  }
}

// The key from which one analysis under the whole budget refuses entries:
// the lowest key below `below` whose entry no longer fits after those of the
// lower keys, else below. The lists, each sorted and of keys no other
// holds, are walked as one.
uint64_t CutWithinBudget(std::span<const BudgetEntries* const> lists, uint64_t below, uint64_t budget) {
  using Head = std::pair<std::pair<uint64_t, uint32_t>, size_t>;  // an entry and its list
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  std::vector<size_t> next(lists.size(), 1);
  for (size_t l = 0; l < lists.size(); ++l) {
    if (!lists[l]->empty()) heads.emplace(lists[l]->front(), l);
  }
  uint64_t bytes = 0;
  while (!heads.empty()) {
    const auto [entry, l] = heads.top();
    if (entry.first >= below || bytes + entry.second > budget) return entry.first;
    bytes += entry.second;
    heads.pop();
    if (next[l] < lists[l]->size()) heads.emplace((*lists[l])[next[l]++], l);
  }
  return below;
}

// Drops the entries from the cuts on and refuses their keys from then on;
// the budgets' bytes and the heaps are those of the entries kept.
void DropSamplesFrom(Analysis& a, uint64_t cut, uint64_t loginCut) {
  std::vector<uint64_t> dropped;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    if (a.sampleKeys[i] >= (a.samples[i].login ? loginCut : cut)) dropped.push_back(a.sampleKeys[i]);
  }
  for (uint64_t key : dropped) RemoveSampleEntry(a, key);
  a.sampleCeiling = cut;
  a.loginSampleCeiling = loginCut;
  a.sampleBytes = 0;
  a.loginSampleBytes = 0;
  a.sampleHeap.clear();
  a.loginSampleHeap.clear();
  for (size_t i = 0; i < a.samples.size(); ++i) {
    const bool login = a.samples[i].login;
    (login ? a.loginSampleBytes : a.sampleBytes) += a.samples[i].bytes;
    (login ? a.loginSampleHeap : a.sampleHeap).push_back(a.sampleKeys[i]);
  }
  std::make_heap(a.sampleHeap.begin(), a.sampleHeap.end());
  std::make_heap(a.loginSampleHeap.begin(), a.loginSampleHeap.end());
}

// Gives back the index's room of dropped entries, at the size their count
// asks. The list of entries stays: it never grows past what the owner's
// budgets hold, and copying it, cold from the owner's core, held up the
// merge.
void CompactSamples(Analysis& a) {
  if (a.samples.empty()) {
    a.sampleIndex = {};
  } else if (const size_t slots = std::bit_ceil(a.samples.size() * 2 + 2); slots < a.sampleIndex.size()) {
    RebuildSampleIndex(a, slots);
  }
}

}  // namespace

TrimmedOwners TrimOwnersToBudgets(std::span<Analysis* const> owners, size_t helpers) {
  // Each owner's entries are gathered and sorted, and later dropped, on the
  // thread that takes the owner: read from one thread, the entries of all
  // owners, cold on their own cores, held up the merge.
  std::vector<BudgetEntries> general(owners.size()), login(owners.size());
  RunSideBySide(owners.size(), helpers, [&](size_t i) {
    GatherBudgetEntries(*owners[i], general[i], login[i]);
    std::sort(general[i].begin(), general[i].end());
    std::sort(login[i].begin(), login[i].end());
  });
  TrimmedOwners trimmed{std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max(), 0, 0};
  std::vector<const BudgetEntries*> generalLists, loginLists;
  for (size_t i = 0; i < owners.size(); ++i) {
    trimmed.ceiling = std::min(trimmed.ceiling, owners[i]->sampleCeiling);
    trimmed.loginCeiling = std::min(trimmed.loginCeiling, owners[i]->loginSampleCeiling);
    generalLists.push_back(&general[i]);
    loginLists.push_back(&login[i]);
  }
  trimmed.ceiling = CutWithinBudget(generalLists, trimmed.ceiling, kSampleBudget);
  trimmed.loginCeiling = CutWithinBudget(loginLists, trimmed.loginCeiling, kLoginSampleBudget);
  RunSideBySide(owners.size(), helpers, [&](size_t i) {
    DropSamplesFrom(*owners[i], trimmed.ceiling, trimmed.loginCeiling);
    CompactSamples(*owners[i]);
  });
  for (const Analysis* owner : owners) {
    trimmed.bytes += owner->sampleBytes;
    trimmed.loginBytes += owner->loginSampleBytes;
  }
  return trimmed;
}

void SettleTrimmedOwners(Analysis& merged, const TrimmedOwners& trimmed) {
  merged.sampleCeiling = trimmed.ceiling;
  merged.loginSampleCeiling = trimmed.loginCeiling;
  merged.sampleBytes = trimmed.bytes;
  merged.loginSampleBytes = trimmed.loginBytes;
  merged.sampleBudget = kSampleBudget;
  merged.loginSampleBudget = kLoginSampleBudget;
}

void DropUnusedLineTexts(Analysis& analysis) {
  analysis.freeLineTexts.clear();  // dropped with the other unused texts
  uint64_t used = analysis.searchHits.size();
  for (const LineSamples& samples : analysis.samples) used += samples.firstCount + samples.lastCount;
  const uint64_t texts = analysis.lineTexts.size();
  if (texts <= used) return;
  std::vector<uint32_t> moved(texts + 1, 0);
  std::vector<std::string> kept;
  kept.reserve(used);
  auto keep = [&](StoredLine& line) {
    if (line.textIndex == 0 || line.textIndex > texts) return;
    uint32_t& to = moved[line.textIndex];
    if (to == 0) {
      kept.push_back(std::move(analysis.lineTexts[line.textIndex - 1]));
      to = static_cast<uint32_t>(kept.size());
    }
    line.textIndex = to;
  };
  for (LineSamples& samples : analysis.samples) {
    for (uint8_t i = 0; i < samples.firstCount && i < kSampleLines; ++i) keep(samples.first[i]);
    for (uint8_t i = 0; i < samples.lastCount && i < kSampleLines; ++i) keep(samples.last[i]);
  }
  for (StoredLine& hit : analysis.searchHits) keep(hit);
  analysis.lineTexts = std::move(kept);
}

void CollectSearchHit(Analysis& a, const LogRecord& r) {
  const uint64_t index = a.searchMatches++;
  if (index < a.searchFrom || a.searchHits.size() >= a.searchLimit || r.line.empty()) return;
  const SinkLine line = SinkLineOf(r);
  StoredLine hit = LineOf(a, line);
  if (a.keepLineText) {
    KeepLineText(a.lineTexts.emplace_back(), line, hit.length);
    hit.textIndex = static_cast<uint32_t>(a.lineTexts.size());
  }
  a.searchHits.push_back(hit);
  NoteSchema(a, line);
}

void MergeSamplesAndHits(Analysis& target, const Analysis& part) { MergeSamplesAndHitsOf(target, part); }

void ReleaseSamplesAndHits(Analysis& part) {
  part.searchHits = {};
  part.samples = {};
  part.sampleKeys = {};
  part.sampleIndex = {};
  part.lineTexts = {};
  part.lineSchemas = {};
  part.sampleHeap = {};
  part.loginSampleHeap = {};
  part.freeLineTexts = {};
}

void MergeSamplesAndHitsOfAll(Analysis& target, std::span<Analysis* const> parts, bool release) {
  // The room of entries, texts and index at once: growing them entry by entry
  // copies them all again at each doubling. Room not filled costs no memory.
  size_t entries = target.samples.size();
  size_t texts = target.lineTexts.size();
  for (const Analysis* part : parts) {
    entries += part->samples.size();
    texts += part->lineTexts.size();
  }
  for (Analysis* part : parts) {
    // An empty target takes the first part that holds entries whole, room
    // included: room reserved before that would be mapped and dropped, as
    // often as empty parts come first.
    if (!target.samples.empty() || !target.lineTexts.empty()) {
      target.samples.reserve(entries);
      target.sampleKeys.reserve(entries);
      target.lineTexts.reserve(texts);
    }
    if (!target.sampleIndex.empty() && target.sampleIndex.size() < entries * 2 + 2) {
      RebuildSampleIndex(target, std::bit_ceil(entries * 2 + 2));
    }
    if (release) {
      MergeSamplesAndHitsOf(target, *part);
      // Freed at once: the merged entries grow while the parts' go.
      ReleaseSamplesAndHits(*part);
    } else {
      MergeSamplesAndHitsOf(target, std::as_const(*part));
    }
  }
}

}  // namespace tarv
