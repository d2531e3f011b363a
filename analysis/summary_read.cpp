// The summary reader: merges a whole file, read from memory front to back,
// into an existing analysis. Counts are checked against the bytes left before
// anything is allocated or looped over, and every table key must agree with
// its stored hash, so that a crafted file can neither take memory it does not
// carry nor plant entries that lookups would never find.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "analysis/row_days.h"
#include "analysis/summary_file.h"
#include "analysis/summary_images.h"
#include "analysis/summary_keys.h"
#include "analysis/summary_layout.h"
#include "analysis/summary_runs.h"
#include "core/hash.h"
#include "core/saturating.h"

namespace tarv {
namespace {

using namespace summary_layout;
using namespace summary_runs;

// n stored elements of T, all of which must be present; the first
// min(n, length) are added to target and the rest skipped. Returns the sum of
// the values added, at most 2^64 - 1.
template <typename T>
uint64_t AddElements(SummaryReader& reader, uint64_t n, T* target, size_t length) {
  if (!reader.CheckCount(n, sizeof(T))) return 0;
  std::string_view stored = reader.Bytes(n * sizeof(T));
  size_t kept = static_cast<size_t>(std::min<uint64_t>(n, length));
  // Sums wrap, signed ones too: a crafted file must not reach undefined
  // behaviour through a signed overflow.
  using U = std::make_unsigned_t<T>;
  uint64_t sum = 0;
  for (size_t i = 0; i < kept; ++i) {
    const U value = LoadLittleEndian<U>(stored.data() + i * sizeof(T));
    target[i] = static_cast<T>(static_cast<U>(target[i]) + value);
    if (__builtin_add_overflow(sum, static_cast<uint64_t>(value), &sum)) sum = ~uint64_t{0};
  }
  return sum;
}

template <typename T>
uint64_t AddCounted(SummaryReader& reader, T* target, size_t length) {
  return AddElements(reader, reader.U32(), target, length);
}

// A u32-counted array of registers: the first min(n, length) take the larger
// of the two values.
void MaxCounted(SummaryReader& reader, uint8_t* target, size_t length) {
  uint32_t n = reader.U32();
  std::string_view stored = reader.Bytes(n);
  if (reader.failed()) return;
  MaxRegisters(target, reinterpret_cast<const uint8_t*>(stored.data()), std::min<uint64_t>(n, length));
}

// A counted array added into a paged series, as version 4 wrote the minute
// series; a page is taken only for a non-zero value, so stored zeros cost no
// memory.
// Returns the sum of the values added, at most 2^64 - 1.
template <typename T, size_t kLength, size_t kPageLength>
uint64_t AddCounted(SummaryReader& reader, PagedArray<T, kLength, kPageLength>& target) {
  const uint64_t n = reader.U32();
  if (!reader.CheckCount(n, sizeof(T))) return 0;
  std::string_view stored = reader.Bytes(n * sizeof(T));
  using U = std::make_unsigned_t<T>;
  const size_t kept = static_cast<size_t>(std::min<uint64_t>(n, kLength));
  uint64_t sum = 0;
  for (size_t i = 0; i < kept; ++i) {
    U value = LoadLittleEndian<U>(stored.data() + i * sizeof(T));
    if (value == 0) continue;
    T& element = target[i];
    element = static_cast<T>(static_cast<U>(element) + value);
    if (__builtin_add_overflow(sum, uint64_t{value}, &sum)) sum = ~uint64_t{0};
  }
  return sum;
}

// Runs added into, or registers taken into, a whole array.
template <typename Vector>
void AddVectorRuns(SummaryReader& reader, uint32_t version, Vector& target) {
  using E = typename Vector::value_type;
  ReadSeries<E>(reader, version, target.size(), [&target](size_t i, E value) { target[i] += value; });
}

template <typename Vector>
void MaxVectorRuns(SummaryReader& reader, uint32_t version, Vector& target) {
  ReadSeries<uint8_t>(reader, version, target.size(), [&target](size_t i, uint8_t value) {
    target[i] = std::max(target[i], value);
  });
}

// The latency histograms: u32 buckets, 64 to a minute.
void AddLatency(SummaryReader& reader, decltype(DayStats::latencyMinutes)& target) {
  uint64_t n = reader.U32();
  if (!reader.CheckCount(n, 4)) return;
  std::string_view stored = reader.Bytes(n * 4);
  size_t kept = static_cast<size_t>(std::min<uint64_t>(n, uint64_t{kMinutesPerDay} * kMinuteBuckets));
  for (size_t i = 0; i < kept; ++i) {
    uint32_t value = LoadLittleEndian<uint32_t>(stored.data() + i * 4);
    if (value != 0) target[i / kMinuteBuckets][i % kMinuteBuckets] += value;
  }
}

// A day's sketch: a page is taken only when its stored registers are not all
// empty.
void MaxPaged(SummaryReader& reader, HllPagedSketch& target) {
  uint32_t n = reader.U32();
  std::string_view stored = reader.Bytes(n);
  if (reader.failed()) return;
  size_t kept = std::min<size_t>(n, kHllRegisters);
  for (size_t p = 0; p * kHllPageRegisters < kept; ++p) {
    size_t first = p * kHllPageRegisters;
    size_t length = std::min<size_t>(kHllPageRegisters, kept - first);
    auto from = stored.begin() + static_cast<std::ptrdiff_t>(first);
    if (std::all_of(from, from + static_cast<std::ptrdiff_t>(length), [](char c) { return c == 0; })) continue;
    MaxRegisters(target.MutablePage(p), reinterpret_cast<const uint8_t*>(stored.data() + first), length);
  }
}

// An hour page of registers: a register is taken only when it is set.
void MaxHourPage(SummaryReader& reader, HourRegisters& target, size_t hour) {
  uint32_t n = reader.U32();
  std::string_view stored = reader.Bytes(n);
  if (reader.failed() || hour >= kHoursPerDay) return;
  size_t kept = std::min<size_t>(n, kHourRegisters);
  for (size_t i = 0; i < kept; ++i) {
    const uint8_t value = static_cast<uint8_t>(stored[i]);
    const size_t at = hour * kHourRegisters + i;
    if (std::as_const(target)[at] < value) target[at] = value;
  }
}

bool KeyFits(KeyRule rule, uint64_t hash, std::string_view key) {
  switch (rule) {
    case KeyRule::kText:
      return HashBytes(key) == hash;
    case KeyRule::kLink:
      return true;
    case KeyRule::kEndpointDay: {
      if (key.size() != 12) return false;
      uint64_t endpointHash = LoadLittleEndian<uint64_t>(key.data());
      uint32_t date = LoadLittleEndian<uint32_t>(key.data() + 8);
      return IsSummaryDate(date) && EndpointDayHash(date, endpointHash) == hash;
    }
    case KeyRule::kPort:
      return key.size() == 2 && Fmix64(uint64_t{LoadLittleEndian<uint16_t>(key.data())} + 1) == hash;
    case KeyRule::kStatusCombo:
      return key.size() == 8 && Fmix64(LoadLittleEndian<uint64_t>(key.data())) == hash;
  }
  return false;
}

// Memory reading may take against the bytes read so far. Series are kept in
// pages of at most 256 bytes, each listed or tabled for a few bytes more, so
// a run of one value (9 bytes at least; 3 packed) or a day record (some 70
// bytes; 20 packed) fills at most some 30 times its bytes (some 100 packed).
// Table slots and key bytes are charged too: a slot holds its payload at full
// width (an endpoint's some 540 bytes) for as few as 2 bytes of file, and a
// table keeps up to three slots an entry while it doubles, so an honest entry
// of some 30 bytes fills at most some 50 times its bytes. An honest summary
// stays within that, and a crafted one that asks for more fails the reader
// once its share is spent.
// What a day costs a report beyond its memory here (a report writes every
// minute of every day) is bounded where summaries are loaded for one.
class MemoryBudget {
 public:
  MemoryBudget(SummaryReader& reader, uint32_t version)
      : reader_(reader), bytesPerByteRead_(version >= kPackedRunsVersion ? 128 : 32) {}

  void Take(uint64_t bytes) {
    taken_ += bytes;
    if (taken_ > Limit() && !reader_.failed()) {
      spent_ = true;
      reader_.MarkFailed();
    }
  }

  // Whether the file failed for asking more than its share.
  bool Spent() const { return spent_; }

  // What may still be taken before more bytes are read.
  uint64_t Room() const { return taken_ < Limit() ? Limit() - taken_ : 0; }

 private:
  static constexpr uint64_t kAllowance = uint64_t{1} << 20;

  uint64_t Limit() const { return bytesPerByteRead_ * reader_.Offset() + kAllowance; }

  SummaryReader& reader_;
  const uint64_t bytesPerByteRead_;
  uint64_t taken_ = 0;
  bool spent_ = false;
};

// The memory a table holds: its slots and its key bytes.
template <typename Payload>
uint64_t TableBytes(const FlatTable<Payload>& table) {
  return table.SlotCount() * sizeof(typename FlatTable<Payload>::Slot) + table.ArenaBytes();
}

// Charges what a table took since it was last charged.
template <typename Payload>
class TableCharge {
 public:
  TableCharge(MemoryBudget& budget, const FlatTable<Payload>& table)
      : budget_(budget), table_(table), charged_(TableBytes(table)) {}

  void Update() {
    const uint64_t now = TableBytes(table_);
    if (now > charged_) budget_.Take(now - charged_);
    charged_ = std::max(charged_, now);
  }

 private:
  MemoryBudget& budget_;
  const FlatTable<Payload>& table_;
  uint64_t charged_;
};

// Room for the entries a stored table announces, as far as the budget left
// covers them: a slot costs its size, and a table may hold three an entry.
template <typename Payload>
void ReserveWithin(const MemoryBudget& budget, FlatTable<Payload>& table, uint64_t entries) {
  table.Reserve(std::min(entries, budget.Room() / (3 * sizeof(typename FlatTable<Payload>::Slot))));
}

// The memory a payload holds outside its table slot.
template <typename Payload>
uint64_t HeapBytes(const Payload&) {
  return 0;
}
uint64_t HeapBytes(const NodeSeries& series) { return series.counts.HeapBytes(); }

// The requests (or lines) a row counts, each a line of its file; 0 for rows
// of other counts.
template <typename Payload>
uint64_t RowCount(const Payload& row) {
  if constexpr (std::is_same_v<Payload, uint64_t>) {
    return row;
  } else if constexpr (requires { row.requests; }) {
    return row.requests;
  } else if constexpr (requires { row.count; }) {
    return row.count;
  } else {
    return 0;
  }
}

// What no row can count beyond: the series of a day's nodes are bounded
// with the day's requests instead.
constexpr uint64_t kNoRowBound = ~uint64_t{0};

// A row's days count no more requests and errors than the row itself.
template <typename Payload>
bool DaysFitRow(const Payload& row, const std::vector<DayCount>& days) {
  uint64_t requests = 0, clientErrors = 0, serverErrors = 0;
  for (const DayCount& c : days) {
    if (__builtin_add_overflow(requests, c.requests, &requests)) return false;
    clientErrors += c.clientErrors;
    serverErrors += c.serverErrors;
  }
  if (requests > row.requests) return false;
  if constexpr (requires { row.clientErrors; }) {
    return clientErrors <= row.clientErrors && serverErrors <= row.serverErrors;
  }
  return clientErrors == 0 && serverErrors == 0;
}

// The table as WriteTable wrote it, merged entry by entry under the stored
// hash once the key is shown to belong to it. Hashes chosen to collide (links
// and endpoint days carry hashes that are not their key's own, and some
// lengths of text share one value of HashBytes) cost the table a keyed
// placement (FlatTable), never a failure.
template <typename Payload, typename ReadOne>
void ReadTableWith(SummaryReader& reader, FlatTable<Payload>& table, KeyRule rule, MemoryBudget& budget,
                   uint64_t rowBound, ReadOne readOne) {
  uint64_t count = reader.U64();
  if (!reader.CheckCount(count, kMinTableEntryBytes)) return;
  const uint64_t fits = reader.Remaining() / (kMinTableEntryBytes + StoredPayloadBytes<Payload>());
  // Charged from before the reservation, so that the room reserved counts.
  TableCharge charge(budget, table);
  ReserveWithin(budget, table, std::min(count, fits));
  charge.Update();
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t hash = reader.U64();
    std::string_view key = reader.Bytes(reader.U32());
    Payload incoming{};
    readOne(reader, incoming);
    if (RowCount(incoming) > rowBound) reader.MarkFailed();
    if (reader.failed()) return;
    if (!KeyFits(rule, hash, key)) {
      reader.MarkFailed();
      return;
    }
    Payload& target = table.FindOrAdd(hash, key);
    uint64_t before = HeapBytes(target);
    MergePayload(target, incoming);
    budget.Take(HeapBytes(target) - before);
    charge.Update();
  }
}

// A table as version 6 writes it: keys by summary_keys.h, whose hashes are
// made again from the keys, and payloads packed. From version 7 on, named
// holds the hashes that later parts of the file name by their order: the
// endpoint days' orders count them first, and any other table appends its
// own.
template <typename Payload>
void ReadPackedTable(SummaryReader& reader, uint32_t version, FlatTable<Payload>& table, KeyRule rule,
                     MemoryBudget& budget, uint64_t rowBound, std::vector<uint64_t>* named, RowDayTable* rowDays) {
  const uint64_t count = ReadVarint(reader);
  if (!reader.CheckCount(count, kMinPackedTableEntryBytes)) return;
  TableCharge charge(budget, table);
  ReserveWithin(budget, table, count);
  charge.Update();
  const bool coded = version >= kPackedHeaderSummaryVersion;
  const bool namesFirst = coded && named != nullptr && rule == KeyRule::kEndpointDay;
  summary_keys::KeyReader keys(rule, coded, namesFirst ? *named : std::vector<uint64_t>());
  if (namesFirst) budget.Take(named->size() * sizeof(uint64_t));
  constexpr bool kDays = kKeepsDays<Payload>;
  const bool withDays = kDays && version >= kRowDaysSummaryVersion;
  int64_t base = 0;
  bool oneDay = false;
  std::vector<DayCount> days;  // of the row read last
  if (withDays) {
    base = Unzigzag(ReadVarint(reader));
    oneDay = base < 0;
    if (oneDay) base = -1 - base;
    if (base < 0 || base > kLastCountedDay) reader.MarkFailed();
  }
  for (uint64_t i = 0; i < count && !reader.failed(); ++i) {
    uint64_t hash = 0;
    std::string_view key;
    if (!keys.Read(reader, hash, key)) return;
    if (coded && named != nullptr && !namesFirst) {
      named->push_back(hash);
      budget.Take(sizeof(uint64_t));
    }
    Payload incoming{};
    summary_images::ReadPackedPayload(reader, incoming, version >= kPackedHeaderSummaryVersion);
    if constexpr (kDays) {
      if (withDays && oneDay) {
        if (incoming.requests == 0) reader.MarkFailed();
        days.assign(1, WholeRowDay(incoming, static_cast<int32_t>(base)));
      } else if (withDays) {
        ReadDayCounts(reader, days, static_cast<int32_t>(base));
      }
      if (!DaysFitRow(incoming, days)) reader.MarkFailed();
    }
    if (RowCount(incoming) > rowBound) reader.MarkFailed();
    if (reader.failed()) return;
    Payload& target = table.FindOrAdd(hash, key);
    const uint64_t before = HeapBytes(target);
    MergePayload(target, incoming);
    budget.Take(HeapBytes(target) - before);
    charge.Update();
    if constexpr (kDays) {
      const uint64_t daysBefore = rowDays->HeapBytes();
      for (const DayCount& c : days) rowDays->Add(hash, c);
      budget.Take(rowDays->HeapBytes() - daysBefore);
    }
  }
}

// rowDays: where the rows of a table that keeps its days add them.
template <typename Payload>
void ReadTable(SummaryReader& reader, uint32_t version, FlatTable<Payload>& table, KeyRule rule,
               MemoryBudget& budget, uint64_t rowBound, std::vector<uint64_t>* named = nullptr,
               RowDayTable* rowDays = nullptr) {
  if (version >= kPackedRunsVersion) {
    ReadPackedTable(reader, version, table, rule, budget, rowBound, named, rowDays);
  } else {
    ReadTableWith(reader, table, rule, budget, rowBound, [](SummaryReader& in, Payload& p) { ReadPayload(in, p); });
  }
}

// A node series as version 4 wrote it: counted, up to its last count.
// Returns the sum of its counts.
uint64_t ReadDenseNodeSeries(SummaryReader& in, NodeSeries& p) {
  uint32_t stored = in.U32();
  if (!in.CheckCount(stored, 4)) return 0;
  uint32_t kept = std::min(stored, kNodeSeriesLength);
  uint64_t sum = 0;
  for (uint32_t i = 0; i < kept; ++i) {
    uint32_t count = in.U32();
    if (count != 0) p.counts[i] = count;
    sum += count;
  }
  in.Bytes(uint64_t{stored - kept} * 4);
  return sum;
}

// A date read from the file; a date that is no calendar date fails the reader.
uint32_t ReadDate(SummaryReader& reader) {
  uint32_t date = reader.U32();
  if (!reader.failed() && !IsSummaryDate(date)) reader.MarkFailed();
  return date;
}

// The record of that date, the last one when there are several, found by the
// index of the days; a new one is appended at the end.
template <typename Day, typename MakeDay>
Day& DayOf(std::vector<Day>& days, DateIndex& positions, uint32_t date, MakeDay makeDay) {
  const size_t i = positions.Find(days, date);
  if (i < days.size()) return days[i];
  days.push_back(makeDay());
  return days.back();
}

// What a day holds besides its node series, which are charged one by one; the
// vector of days keeps up to as much room again beside its days.
uint64_t DayBytes(const DayStats& day) {
  return 2 * sizeof(DayStats) + day.statusMinutes.HeapBytes() + day.bytesOutMinutes.HeapBytes() +
         day.bytesInMinutes.HeapBytes() + day.latencyMinutes.HeapBytes() + day.requestsPerSecond.HeapBytes() +
         day.concurrencyDeltas.HeapBytes() + day.hourRegisters.HeapBytes() + day.clientSketch.HeapBytes() +
         day.nodeMinutes.SlotCount() * sizeof(FlatTable<NodeSeries>::Slot) + day.nodeMinutes.ArenaBytes();
}

// What one file says it counted, beside what it adds up to, so that counts
// no log could hold are refused. Every line takes a byte at least (its line
// break), so a file holds no more lines than the bytes its scan read, and no
// more left out of it either; statuses, methods, bad lines, the requests of
// the days and each counter of records count lines of the file at most once
// (an error log's lines in its days and those a window cut from them too);
// a sum is at most its count times the largest number a line can carry.
struct FileCounts {
  // 19 digits: the longest number a line's field is read as.
  static constexpr uint64_t kMaxLineNumber = 9'999'999'999'999'999'999u;

  uint64_t scannedBytes = 0;
  uint64_t lines = 0, badLines = 0, statuses = 0, methods = 0, dayRequests = 0;
  uint64_t errorLines = 0, errorBadLines = 0, errorDayCounts = 0, cutRequests = 0, farDayRequests = 0;
  uint64_t errorCutLines = 0, errorFarLines = 0, nodeRequests = 0;
  bool overflow = false;
  bool countersPossible = true;
  bool readErrorLog = false;  // the file's statistics of an error log were written

  void Add(uint64_t& sum, uint64_t value) { overflow = overflow || __builtin_add_overflow(sum, value, &sum); }

  bool Possible() const {
    return !overflow && countersPossible && lines <= scannedBytes && badLines <= lines && statuses <= lines &&
           methods <= lines && dayRequests <= lines && nodeRequests <= lines && cutRequests <= lines &&
           farDayRequests <= scannedBytes && errorLines <= scannedBytes && errorBadLines <= errorLines &&
           errorCutLines <= errorLines && errorDayCounts <= errorLines - errorCutLines &&
           errorFarLines <= scannedBytes && (readErrorLog || errorFarLines == 0);
  }
};

// The header's counters in their stored order.
enum Counter : size_t {
  kOutsideWindow, kLines, kBadLines, kFieldsDirectives, kOutOfOrder, kTimeTakenSum, kTimeTakenCount,
  kBytesOutSum, kBytesOutCount, kBytesInSum, kBytesInCount, kAttackRequests, kCardRequests, kSecretRequests,
  kSensitiveRequests, kSensitiveServed, kAdminRequests, kLinesRead, kCounters
};

// Whether a file's counters could all come from its lines and bytes.
bool CountersPossible(const uint64_t (&c)[kCounters], const uint64_t (&attacks)[kAttackCategories],
                      uint64_t scannedBytes) {
  for (Counter lineCount : {kOutsideWindow, kLines, kFieldsDirectives, kLinesRead}) {
    if (c[lineCount] > scannedBytes) return false;
  }
  for (Counter recordCount : {kBadLines, kOutOfOrder, kTimeTakenCount, kBytesOutCount, kBytesInCount,
                              kAttackRequests, kCardRequests, kSecretRequests, kSensitiveRequests, kAdminRequests}) {
    if (c[recordCount] > c[kLines]) return false;
  }
  for (const auto& [sum, count] : {std::pair{kTimeTakenSum, kTimeTakenCount}, std::pair{kBytesOutSum, kBytesOutCount},
                                   std::pair{kBytesInSum, kBytesInCount}}) {
    if (c[sum] > CappedProduct(c[count], FileCounts::kMaxLineNumber)) return false;
  }
  for (const uint64_t category : attacks) {
    if (category > c[kAttackRequests]) return false;
  }
  return c[kSensitiveServed] <= c[kSensitiveRequests];
}

// A node series as runs (versions 5 on), added to its node's; its counts are
// added to the file's node requests.
void AddNodeRuns(SummaryReader& in, uint32_t version, NodeSeries& p, FileCounts& counts, size_t origin = 0) {
  uint64_t sum = 0;
  ReadSeries<uint32_t>(
      in, version, p.counts.size(),
      [&p, &sum](size_t i, uint32_t value) {
        p.counts[i] += value;
        sum += value;
      },
      origin);
  counts.Add(counts.nodeRequests, sum);
}

// A day as version 4 wrote it: the minute series, registers and node series
// counted densely up to their last value.
void ReadDenseDay(SummaryReader& reader, DayStats& day, MemoryBudget& budget, FileCounts& counts) {
  counts.Add(counts.dayRequests, AddCounted(reader, day.statusMinutes));
  AddCounted(reader, day.bytesOutMinutes);
  AddCounted(reader, day.bytesInMinutes);
  AddLatency(reader, day.latencyMinutes);
  AddPagedRuns(reader, kDenseDaysSummaryVersion, day.requestsPerSecond);
  AddPagedRuns(reader, kDenseDaysSummaryVersion, day.concurrencyDeltas);
  uint32_t pages = reader.U32();
  if (!reader.CheckCount(pages, 4)) return;
  for (uint32_t page = 0; page < pages && !reader.failed(); ++page) MaxHourPage(reader, day.hourRegisters, page);
  MaxPaged(reader, day.clientSketch);
  // A request is counted in one node's minute at most.
  ReadTableWith(reader, day.nodeMinutes, KeyRule::kText, budget, kNoRowBound,
                [&counts](SummaryReader& in, NodeSeries& p) {
                  counts.Add(counts.nodeRequests, ReadDenseNodeSeries(in, p));
                });
}

// The requests a day record adds to its day's status minutes, which the
// writer writes only for a day that holds some.
template <typename ReadStatus>
void AddDayRequests(SummaryReader& reader, FileCounts& counts, ReadStatus readStatus) {
  uint64_t added = 0;
  readStatus([&added](uint32_t value) { added += value; });
  if (added == 0) reader.MarkFailed();
  counts.Add(counts.dayRequests, added);
}

// A day as version 5 wrote it: every series as runs at full widths.
void ReadRunDay(SummaryReader& reader, DayStats& day, MemoryBudget& budget, FileCounts& counts) {
  constexpr uint32_t version = kFullWidthSummaryVersion;
  AddDayRequests(reader, counts, [&](auto count) {
    ReadSeries<uint32_t>(reader, version, day.statusMinutes.size(), [&](size_t i, uint32_t value) {
      day.statusMinutes[i] += value;
      count(value);
    });
  });
  AddPagedRuns(reader, version, day.bytesOutMinutes);
  AddPagedRuns(reader, version, day.bytesInMinutes);
  ReadSeries<uint32_t>(reader, version, size_t{kMinutesPerDay} * kMinuteBuckets, [&day](size_t i, uint32_t value) {
    day.latencyMinutes[i / kMinuteBuckets][i % kMinuteBuckets] += value;
  });
  AddPagedRuns(reader, version, day.requestsPerSecond);
  AddPagedRuns(reader, version, day.concurrencyDeltas);
  MaxPagedRuns(reader, version, day.hourRegisters);
  MaxPagedRuns(reader, version, day.clientSketch);
  ReadTableWith(reader, day.nodeMinutes, KeyRule::kText, budget, kNoRowBound,
                [&counts](SummaryReader& in, NodeSeries& p) { AddNodeRuns(in, version, p, counts); });
}

// What the packed records of a file share: the date and node keys each
// names from those before.
struct PackedDays {
  int64_t previousDay = 0;
  summary_keys::NodeKeyReader nodeKeys;
  std::vector<std::pair<uint32_t, uint32_t>> status;  // a record's own status minutes
  std::vector<uint8_t> sketches = std::vector<uint8_t>(kHllRegisters, 0);  // the union of the records' sketches
};

// A day as versions 6 and 7 write it (summary_write.cpp). The record's own
// status minutes are kept aside for a node series written as the same.
void ReadPackedDay(SummaryReader& reader, DayStats& day, MemoryBudget& budget, PackedDays& shared,
                   FileCounts& counts) {
  constexpr uint32_t version = kPackedSummaryVersion;
  const uint64_t firstSecond = ReadVarint(reader);
  if (firstSecond >= kSecondsPerDay) reader.MarkFailed();
  if (reader.failed()) return;
  const DayOrigins origin(firstSecond);
  std::vector<std::pair<uint32_t, uint32_t>>& status = shared.status;
  status.clear();
  ReadSeries<uint32_t>(
      reader, version, day.statusMinutes.size(),
      [&day, &status](size_t i, uint32_t value) {
        day.statusMinutes[i] += value;
        status.emplace_back(static_cast<uint32_t>(i), value);
      },
      origin.status);
  AddDayRequests(reader, counts, [&status](auto count) {
    for (const auto& entry : status) count(entry.second);
  });
  AddPagedRuns(reader, version, day.bytesOutMinutes, origin.minute);
  AddPagedRuns(reader, version, day.bytesInMinutes, origin.minute);
  ReadSeries<uint32_t>(
      reader, version, size_t{kMinutesPerDay} * kMinuteBuckets,
      [&day](size_t i, uint32_t value) { day.latencyMinutes[i / kMinuteBuckets][i % kMinuteBuckets] += value; },
      origin.latency);
  AddPagedRuns(reader, version, day.requestsPerSecond, origin.second);
  AddPagedRuns(reader, version, day.concurrencyDeltas, origin.second);
  MaxPagedRuns(reader, version, day.hourRegisters, origin.hour);
  ReadSeries<uint8_t>(reader, version, HllPagedSketch::size(), [&day, &shared](size_t i, uint8_t value) {
    if (std::as_const(day.clientSketch)[i] < value) day.clientSketch[i] = value;
    shared.sketches[i] = std::max(shared.sketches[i], value);
  });

  const uint64_t nodes = ReadVarint(reader);
  if (!reader.CheckCount(nodes, kMinPackedTableEntryBytes)) return;
  for (uint64_t n = 0; n < nodes && !reader.failed(); ++n) {
    uint64_t hash = 0;
    std::string_view key;
    if (!shared.nodeKeys.Read(reader, hash, key)) return;
    const uint64_t form = ReadVarint(reader);
    // Only a day's only node may be its status minutes: a mark costs no
    // more work than the status runs the record carried.
    if ((form == kNodeAsStatus && nodes != 1) || form > kNodeAsStatus) {
      reader.MarkFailed();
      return;
    }
    NodeSeries& target = day.nodeMinutes.FindOrAdd(hash, key);
    const uint64_t before = target.counts.HeapBytes();
    if (form == kNodeAsStatus) {
      uint64_t sum = 0;
      for (const auto& [i, value] : status) {
        target.counts[i] += value;
        sum += value;
      }
      counts.Add(counts.nodeRequests, sum);
    } else {
      AddNodeRuns(reader, version, target, counts, origin.status);
    }
    budget.Take(target.counts.HeapBytes() - before);
  }
}

// From version 7 on, the file's client sketch may be the union of its days'
// sketches (days).
void ReadClientSketch(SummaryReader& reader, uint32_t version, std::array<uint8_t, kHllRegisters>& target,
                      const std::vector<uint8_t>& days) {
  const uint64_t form = version >= kPackedHeaderSummaryVersion ? ReadVarint(reader) : kSketchRuns;
  if (form == kSketchOfDays) {
    MaxRegisters(target.data(), days.data(), kHllRegisters);
  } else if (form == kSketchRuns) {
    MaxVectorRuns(reader, version, target);
  } else {
    reader.MarkFailed();
  }
}

void ReadDay(SummaryReader& reader, Analysis& out, MemoryBudget& budget, uint32_t version, PackedDays& shared,
             FileCounts& counts) {
  uint32_t date = version >= kPackedRunsVersion ? summary_keys::ReadDayDate(reader, shared.previousDay)
                                                : ReadDate(reader);
  if (reader.failed()) return;
  size_t daysBefore = out.days.size();
  DayStats& day = DayOf(out.days, out.dayPositions, date, [date] { return DayStats(date); });
  const bool isNew = out.days.size() != daysBefore;
  uint64_t before = isNew ? 0 : DayBytes(day);
  if (version == kDenseDaysSummaryVersion) {
    ReadDenseDay(reader, day, budget, counts);
  } else if (version == kFullWidthSummaryVersion) {
    ReadRunDay(reader, day, budget, counts);
  } else {
    ReadPackedDay(reader, day, budget, shared, counts);
  }
  budget.Take(DayBytes(day) - before);
}

// Counters: varints from version 6 on, u64 before.
uint64_t ReadCounter(SummaryReader& reader, uint32_t version) {
  return version >= kPackedRunsVersion ? ReadVarint(reader) : reader.U64();
}

// An array of counters: packed runs from version 7 on, a varint count of
// varints in version 6, else as AddCounted. The first min(n, length) are
// added, the rest skipped.
template <typename T>
void AddCounters(SummaryReader& reader, uint32_t version, T* target, size_t length) {
  if (version < kPackedRunsVersion) {
    AddCounted(reader, target, length);
    return;
  }
  if (version >= kPackedHeaderSummaryVersion) {
    ReadPackedRuns<uint64_t>(reader, length, [target](size_t i, uint64_t value) { target[i] += value; });
    return;
  }
  const uint64_t n = ReadVarint(reader);
  if (!reader.CheckCount(n, 1)) return;
  for (uint64_t i = 0; i < n && !reader.failed(); ++i) {
    const uint64_t value = ReadVarint(reader);
    if (i < length) target[i] = static_cast<T>(target[i] + value);
  }
}

void ReadHttpErr(SummaryReader& reader, uint32_t version, HttpErrStats& stats, MemoryBudget& budget,
                 FileCounts& counts, const SummaryLimits& limits) {
  if (version < kPackedHeaderSummaryVersion) {
    counts.errorLines = ReadCounter(reader, version);
    AddCapped(stats.lines, counts.errorLines);
  } else {
    // The rest is written only for a file that read an error log.
    const uint64_t holds = ReadVarint(reader);
    if (holds > 1) reader.MarkFailed();
    if (holds != 1) return;
  }
  counts.readErrorLog = true;
  counts.errorBadLines = ReadCounter(reader, version);
  AddCapped(stats.badLines, counts.errorBadLines);
  for (uint64_t* counter : {&stats.files, &stats.bytes}) AddCapped(*counter, ReadCounter(reader, version));
  AddCounters(reader, version, stats.byCategory, kHttpErrCategoryCount);
  ReadTable(reader, version, stats.reasons, KeyRule::kText, budget, counts.errorLines);
  ReadTable(reader, version, stats.queues, KeyRule::kText, budget, counts.errorLines);
  ReadTable(reader, version, stats.parseClients, KeyRule::kText, budget, counts.errorLines);
  ReadTable(reader, version, stats.parseUrls, KeyRule::kText, budget, counts.errorLines);

  const bool packed = version >= kPackedRunsVersion;
  uint64_t days = ReadCounter(reader, version);
  if (days > limits.maxDays) reader.MarkFailed();
  if (!reader.CheckCount(days, packed ? 2 : kMinHttpErrDayBytes)) return;
  int64_t previousDay = 0;
  for (uint64_t i = 0; i < days && !reader.failed(); ++i) {
    uint32_t date = packed ? summary_keys::ReadDayDate(reader, previousDay) : ReadDate(reader);
    if (reader.failed()) return;
    size_t daysBefore = stats.days.size();
    HttpErrDay& day = DayOf(stats.days, stats.dayPositions, date, [date] {
      return HttpErrDay{date, std::vector<uint32_t>(kHttpErrDayCounts, 0)};
    });
    if (stats.days.size() != daysBefore) budget.Take(sizeof(HttpErrDay) + day.counts.capacity() * sizeof(uint32_t));
    if (packed) {
      uint64_t added = 0;
      ReadSeries<uint32_t>(reader, version, day.counts.size(), [&day, &added](size_t m, uint32_t value) {
        day.counts[m] += value;
        added += value;
      });
      // The writer writes an error-log day only for the lines it holds.
      if (added == 0) reader.MarkFailed();
      counts.Add(counts.errorDayCounts, added);
    } else {
      counts.Add(counts.errorDayCounts, AddCounted(reader, day.counts.data(), day.counts.size()));
    }
  }
}

// From version 7 on, a node is named by its order among the nodes table's
// (nodes), 0 for one written as its hash.
void ReadFileNodes(SummaryReader& reader, uint32_t version, std::vector<std::vector<uint64_t>>& fileNodes,
                   const std::vector<uint64_t>& nodes, MemoryBudget& budget) {
  const bool packed = version >= kPackedRunsVersion;
  const bool named = version >= kPackedHeaderSummaryVersion;
  uint64_t lists = ReadCounter(reader, version);
  if (!reader.CheckCount(lists, packed ? 1 : 4)) return;
  for (uint64_t i = 0; i < lists && !reader.failed(); ++i) {
    uint64_t n = packed ? ReadVarint(reader) : reader.U32();
    if (!reader.CheckCount(n, named ? 1 : 8)) return;
    budget.Take(sizeof(std::vector<uint64_t>) + n * sizeof(uint64_t));
    std::vector<uint64_t> list(reader.failed() ? 0 : n);
    if (named) {
      for (uint64_t& hash : list) {
        const uint64_t order = ReadVarint(reader);
        if (order > nodes.size()) reader.MarkFailed();
        hash = order == 0 ? reader.U64() : reader.failed() ? 0 : nodes[order - 1];
      }
    } else {
      AddElements(reader, n, list.data(), list.size());
    }
    if (!reader.failed()) fileNodes.push_back(std::move(list));
  }
}

// A counted array of counts read apart, so that what this file counted is
// known before it is added; sums wrap as the file's own would.
template <size_t kLength, typename Read>
uint64_t AddCountsOf(uint64_t* target, FileCounts& counts, Read read) {
  std::vector<uint64_t> stored(kLength, 0);
  read(stored.data());
  uint64_t sum = 0;
  for (size_t i = 0; i < kLength; ++i) {
    counts.Add(sum, stored[i]);
    target[i] += stored[i];
  }
  return sum;
}

// Where reading stopped and why, for the error's detail.
struct ReadPlace {
  const char* section = "counters";
  bool tooCostly = false;
  uint64_t days = 0;  // day records beyond the limit; 0: none
};

void ReadBody(SummaryReader& reader, Analysis& a, uint32_t version, uint64_t scannedBytes,
              const SummaryLimits& limits, ReadPlace& place) {
  MemoryBudget budget(reader, version);
  // The part being read, named as long as nothing failed.
  auto enter = [&reader, &place](const char* section) {
    if (!reader.failed()) place.section = section;
  };
  FileCounts counts;
  counts.scannedBytes = scannedBytes;
  uint64_t stored[kCounters] = {};
  uint64_t* const targets[kCounters] = {
      &a.outsideWindow, &a.lines, &a.badLines, &a.fieldsDirectives, &a.outOfOrder, &a.timeTakenSum,
      &a.timeTakenCount, &a.bytesOutSum, &a.bytesOutCount, &a.bytesInSum, &a.bytesInCount,
      &a.attackRequests, &a.cardRequests, &a.secretRequests, &a.sensitiveRequests, &a.sensitiveServed,
      &a.adminRequests, &a.linesRead};
  for (size_t i = 0; i < kCounters; ++i) {
    stored[i] = ReadCounter(reader, version);
    // From version 7 the error log's lines follow the file's, so that a
    // listing that reads only the head counts both.
    if (i == kLines && version >= kPackedHeaderSummaryVersion) {
      counts.errorLines = ReadCounter(reader, version);
      AddCapped(a.httpErr.lines, counts.errorLines);
    }
    AddCapped(*targets[i], stored[i]);
  }
  counts.lines = stored[kLines];
  counts.badLines = stored[kBadLines];
  enter("counts");
  uint64_t attacks[kAttackCategories] = {};
  AddCounters(reader, version, attacks, kAttackCategories);
  counts.countersPossible = CountersPossible(stored, attacks, scannedBytes);
  AddCapped(a.attackSql, attacks[0]);
  AddCapped(a.attackScript, attacks[1]);
  AddCapped(a.attackTraversal, attacks[2]);
  AddCapped(a.attackCommand, attacks[3]);
  AddCounters(reader, version, a.fieldCounts, kFieldCount);
  counts.methods = AddCountsOf<kMethodCount>(a.methodCounts, counts, [&](uint64_t* stored) {
    AddCounters(reader, version, stored, kMethodCount);
  });
  counts.statuses = AddCountsOf<kStatusCodes>(a.statusCounts.data(), counts, [&](uint64_t* stored) {
    if (version == kDenseDaysSummaryVersion) {
      AddCounted(reader, stored, kStatusCodes);
    } else {
      ReadSeries<uint64_t>(reader, version, kStatusCodes, [stored](size_t i, uint64_t value) { stored[i] += value; });
    }
  });
  if (version == kDenseDaysSummaryVersion) {
    AddCounted(reader, a.responseTimes.data(), a.responseTimes.size());
  } else {
    AddVectorRuns(reader, version, a.responseTimes);
  }

  enter("days");
  uint64_t days = ReadCounter(reader, version);
  // More days than an agent keeps are refused before any is read.
  if (!reader.failed() && days > limits.maxDays) {
    place.days = days;
    reader.MarkFailed();
  }
  if (!reader.CheckCount(days, version >= kPackedRunsVersion ? kMinPackedDayRecordBytes : kMinDayRecordBytes)) {
    place.tooCostly = budget.Spent();
    return;
  }
  PackedDays shared;
  for (uint64_t i = 0; i < days && !reader.failed(); ++i) ReadDay(reader, a, budget, version, shared, counts);
  enter("tables");

  // The hashes of the endpoints and nodes in the order of the file, by which
  // endpoint days and file nodes name them.
  std::vector<uint64_t> endpointHashes, nodeHashes;
  ReadTable(reader, version, a.endpoints, KeyRule::kText, budget, counts.lines, &endpointHashes);
  ReadTable(reader, version, a.endpointDays, KeyRule::kEndpointDay, budget, counts.lines, &endpointHashes);
  ReadTable(reader, version, a.clients, KeyRule::kText, budget, counts.lines, nullptr, &a.clientDays);
  ReadTable(reader, version, a.clientRisk, KeyRule::kText, budget, counts.lines);
  ReadTable(reader, version, a.userAgents, KeyRule::kText, budget, counts.lines, nullptr,
            &a.userAgentDays);
  ReadTable(reader, version, a.referrerHosts, KeyRule::kText, budget, counts.lines);
  ReadTable(reader, version, a.referrerLinks, KeyRule::kLink, budget, counts.lines);
  ReadTable(reader, version, a.brokenLinks, KeyRule::kLink, budget, counts.lines);
  ReadTable(reader, version, a.queryParameters, KeyRule::kText, budget, counts.scannedBytes);
  ReadTable(reader, version, a.campaigns, KeyRule::kText, budget, counts.scannedBytes);
  ReadTable(reader, version, a.secretParameters, KeyRule::kText, budget, counts.scannedBytes);
  ReadTable(reader, version, a.secretValues, KeyRule::kText, budget, counts.scannedBytes);
  ReadTable(reader, version, a.cardEndpoints, KeyRule::kText, budget, counts.scannedBytes);
  ReadTable(reader, version, a.cardNumbers, KeyRule::kText, budget, counts.scannedBytes);
  ReadTable(reader, version, a.ports, KeyRule::kPort, budget, counts.lines);
  ReadTable(reader, version, a.protocolVersions, KeyRule::kText, budget, counts.lines);
  ReadTable(reader, version, a.attacks, KeyRule::kText, budget, counts.lines);
  ReadTable(reader, version, a.users, KeyRule::kText, budget, counts.lines);
  ReadTable(reader, version, a.fileTypes, KeyRule::kText, budget, counts.lines);
  ReadTable(reader, version, a.statusCombos, KeyRule::kStatusCombo, budget, counts.lines, nullptr,
            &a.statusComboDays);
  ReadTable(reader, version, a.nodes, KeyRule::kText, budget, counts.lines, &nodeHashes);
  ReadTable(reader, version, a.sites, KeyRule::kText, budget, counts.lines);
  ReadTable(reader, version, a.hosts, KeyRule::kText, budget, counts.lines);

  enter("sketches");
  if (version == kDenseDaysSummaryVersion) {
    MaxCounted(reader, a.clientSketch.registers.data(), kHllRegisters);
    MaxCounted(reader, a.sessionSketch.registers.data(), kHllRegisters);
  } else {
    ReadClientSketch(reader, version, a.clientSketch.registers, shared.sketches);
    MaxVectorRuns(reader, version, a.sessionSketch.registers);
  }
  enter("error log");
  ReadHttpErr(reader, version, a.httpErr, budget, counts, limits);
  enter("file nodes");
  ReadFileNodes(reader, version, a.fileNodes, nodeHashes, budget);
  enter("requests left out");
  if (version >= kPackedHeaderSummaryVersion) {
    // Requests left out of the series are requests of the file: no more than
    // its lines, or taking them out of the totals would wrap.
    uint64_t cut[kStatusClasses] = {};
    AddCounters(reader, version, cut, kStatusClasses);
    for (size_t c = 0; c < kStatusClasses; ++c) {
      counts.Add(counts.cutRequests, cut[c]);
      a.cutRequests[c] += cut[c];
    }
  }
  // The requests the agent left out, when there are any: summaries of
  // earlier builds, which kept them in the counts and cut them from the
  // series only, end before them.
  if (version >= kPackedHeaderSummaryVersion && reader.Remaining() != 0) {
    uint64_t far[kStatusClasses] = {};
    AddCounters(reader, version, far, kStatusClasses);
    for (size_t c = 0; c < kStatusClasses; ++c) {
      counts.Add(counts.farDayRequests, far[c]);
      a.farDayRequests[c] += far[c];
    }
  }
  // Then, when there are any, the error log's lines a window cut from its
  // days (lines of the file) and those the agent left out.
  if (version >= kRowDaysSummaryVersion && reader.Remaining() != 0) {
    uint64_t cut[kHttpErrCategoryCount] = {};
    AddCounters(reader, version, cut, kHttpErrCategoryCount);
    for (size_t c = 0; c < kHttpErrCategoryCount; ++c) {
      counts.Add(counts.errorCutLines, cut[c]);
      a.httpErr.cutByCategory[c] += cut[c];
    }
    const uint64_t far = ReadVarint(reader);
    counts.Add(counts.errorFarLines, far);
    a.httpErr.farDayLines += far;
  }
  place.tooCostly = budget.Spent();
  if (!reader.failed() && !counts.Possible()) {
    place.section = "counts no log could hold";
    reader.MarkFailed();
  }
}

}  // namespace

bool ReadSummary(std::string_view bytes, Analysis& out, ScanStats& counters, SummaryHeader& header,
                 std::string& error) {
  std::string detail;
  return ReadSummary(bytes, out, counters, header, error, SummaryLimits(), detail);
}

bool ReadSummary(std::string_view bytes, Analysis& out, ScanStats& counters, SummaryHeader& header,
                 std::string& error, const SummaryLimits& limits, std::string& detail) {
  SummaryReader reader(bytes);
  const uint64_t bytesBefore = counters.bytes, unpackedBefore = counters.unpackedBytes;
  if (!ReadSummaryHeader(reader, counters, header, error)) {
    if (error == "summaryInvalid") detail = "at byte " + std::to_string(reader.Offset()) + ", in the header";
    return false;
  }
  ReadPlace place;
  try {
    // What this file's scan read: its logs' bytes, unpacked where they were
    // packed.
    ReadBody(reader, out, header.version,
             std::max(counters.bytes - bytesBefore, counters.unpackedBytes - unpackedBefore), limits, place);
    // The rows' days as a window's cut and the writer read them.
    for (RowDayTable* days : {&out.clientDays, &out.userAgentDays, &out.statusComboDays}) days->Seal();
  } catch (const std::bad_alloc&) {
    // Memory ran out for this summary: it fails alone, as one that asks too
    // much and not as a damaged one, and what it merged before stays as
    // after any other failure.
    reader.MarkFailed();
    place.tooCostly = true;
  }
  // Days and tables may have moved or grown under the lookup caches.
  ClearAnalysisCaches(out);
  if (!reader.failed()) return true;
  if (place.days != 0) {
    error = kSummaryTooCostly;
    detail = "holds " + std::to_string(place.days) + " days, more than an agent keeps";
  } else if (place.tooCostly) {
    error = kSummaryTooCostly;
    detail = kSummaryTooCostlySentence;
  } else {
    error = "summaryInvalid";
    detail = "at byte " + std::to_string(reader.Offset()) + ", in the " + place.section;
  }
  return false;
}

}  // namespace tarv
