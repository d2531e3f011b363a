#pragma once

// Sample lines and search hits: the few log lines an analysis keeps as
// references (source, line number, offset, length, and a copy of the text for
// decompressed streams) behind what the report flags, and the lines a search
// matched.

#include <cstdint>
#include <span>
#include <vector>

#include "core/hash.h"
#include "logs/scan.h"
#include "platform/memory.h"

namespace tarv {

struct Analysis;

enum SampleKind : uint32_t {
  kSampleEndpoint5xx = 1,    // sub-key: endpoint hash
  kSampleEndpoint4xx = 2,    // endpoint hash
  kSampleStatusCombo = 3,    // StatusKey of a status of 400 or more
  kSampleClientError = 4,    // client hash
  kSampleSlowEndpoint = 5,   // endpoint hash, time-taken of 1000 ms or more
  kSampleMinute = 6,         // Unix minute with a 5xx or 2000 ms or more
  kSampleAttack = 7,         // HashBytes of the endpoint
  kSampleSensitive = 8,      // endpoint hash
  kSampleSecret = 9,         // HashBytes of endpoint, 0x1F, parameter name
  kSampleCard = 10,          // HashBytes of the endpoint
  kSampleFailedLogin = 11,   // client hash
  kSampleUnauthorized = 12,  // HashBytes of the user name
};

inline constexpr uint64_t kSampleBudget = 8388608;       // general samples
inline constexpr uint64_t kLoginSampleBudget = 1048576;  // failed-login samples
inline constexpr uint64_t kSampleEntryBytes = 296;       // counted per new entry
inline constexpr uint64_t kSampleIndexSlots = 16384;     // index size when first used
inline constexpr uint64_t kMinSampleIndexSlots = 64;     // that of an owner of a small share
inline constexpr uint64_t kSampleReserve = 4096;
inline constexpr int kSampleLines = 3;

// The key of one sample entry; never 0, which marks an empty index slot.
constexpr uint64_t SampleKey(uint32_t kind, uint64_t subKey) {
  uint64_t key = Fmix64(kind * 0x9e3779b97f4a7c15ULL ^ subKey);
  return key == 0 ? 1 : key;
}

// The first three lines of a key in arrival order and a ring of the three
// latest after them.
struct LineSamples {
  uint64_t count = 0;  // lines that asked for a sample, kept or not
  StoredLine first[kSampleLines];
  StoredLine last[kSampleLines];
  uint8_t firstCount = 0;
  uint8_t lastCount = 0;
  uint8_t ringPos = 0;
  uint8_t login = 0;   // counted against the failed-login budget
  uint32_t bytes = 0;  // what it counts against its budget: the entry and its texts
};

struct SampleSlot {
  uint64_t key = 0;  // 0: empty
  uint32_t entry = 0;
};

// The index of an analysis's sample keys. From the large-array allocator: it
// is written all over from its first use, where a fault per fresh page costs
// far more than committing them all in one call.
using SampleIndex = std::vector<SampleSlot, platform::LargeArrayAllocator<SampleSlot>>;

// The entry of a sample key; a new entry when create is set and the key is
// absent; else null.
LineSamples* FindOrAddSamples(Analysis& a, uint64_t key, bool create);

// The entry of a key in a finished analysis, or null; never adds.
const LineSamples* FindSamples(const Analysis& a, uint64_t key);

// Hints for a line kept under a sample key later, so that its cache misses
// overlap other work, in two steps as a table's lookups made ahead: the index
// slot the key's probe starts at, then, once that is in, the entry it names.
// Neither changes the analysis.
void PrefetchSampleSlot(const Analysis& a, uint64_t key);
void PrefetchSampleEntry(const Analysis& a, uint64_t key);

// Keeps a line under a sample key, within the sample budgets, or asks for it
// in a.requests. Over a budget the entries of the highest keys go and keys
// from the lowest gone on are refused: which keys keep samples then depends
// on the keys alone, not on the order they came in, so an analysis split by
// key keeps the keys one pass keeps (TrimOwnersToBudgets).
void AddLineSample(Analysis& a, SampleKind kind, uint64_t subKey, const SinkLine& line);
void AddLineSample(Analysis& a, SampleKind kind, uint64_t subKey, const LogRecord& r);

// Keeps the lines of the requests (which name them in lines) in their order.
void AddSampleRequests(Analysis& a, std::span<const SampleRequest> requests, std::span<const SinkLine> lines);

// Counts a record that matched the search query and keeps it while fewer than
// searchLimit hits are kept, from the match searchFrom on.
void CollectSearchHit(Analysis& a, const LogRecord& r);

// The merge of search hits, samples and line schemas of a part into a target.
void MergeSamplesAndHits(Analysis& target, const Analysis& part);
// The same of every part in order; with release the parts' line texts are
// taken, not copied, and the parts are left to be freed.
void MergeSamplesAndHitsOfAll(Analysis& target, std::span<Analysis* const> parts, bool release);
// Frees a merged part's search hits, samples and their texts.
void ReleaseSamplesAndHits(Analysis& part);

// The budgets' ceilings and bytes of the entries trimmed owners keep.
struct TrimmedOwners {
  uint64_t ceiling;
  uint64_t loginCeiling;
  uint64_t bytes;
  uint64_t loginBytes;
};
// Before the merge of the owners of a split, the entries one analysis under
// the full budgets keeps: the lowest keys whose entries fit, below the lowest
// key any owner refused. Each owner keeps its entries of those keys and drops
// the others, the owners taken side by side on this thread and up to
// `helpers` more, so that the merge holds no more entries than one analysis
// does. Owners hold keys no other part holds: their merge then holds what
// one pass keeps, and SettleTrimmedOwners gives it the budgets, ceilings and
// bytes of that pass without reading the entries again.
TrimmedOwners TrimOwnersToBudgets(std::span<Analysis* const> owners, size_t helpers);
void SettleTrimmedOwners(Analysis& merged, const TrimmedOwners& trimmed);

// A merge brings the texts of all a part's stored lines along, also those of
// the lines that then lose their place to older or newer ones: this drops the
// texts no sample or hit refers to, so that the texts stay bounded by the
// samples, not by the parts merged.
void DropUnusedLineTexts(Analysis& analysis);

// Stored lines in reading order: by source, then by line number.
inline bool StoredLineBefore(const StoredLine& x, const StoredLine& y) {
  if (x.sourceIndex != y.sourceIndex) return x.sourceIndex < y.sourceIndex;
  return x.lineNumber < y.lineNumber;
}

}  // namespace tarv
