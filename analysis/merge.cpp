#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "analysis/analysis.h"

namespace tarv {
namespace {

template <typename Payload>
void MergeTable(FlatTable<Payload>& target, const FlatTable<Payload>& part) {
  for (const auto& entry : part) MergePayload(target.FindOrAdd(entry.hash, entry.key), entry.payload);
}

// Link tables are keyed by a hash composed from three parts and match on that
// hash alone, as the accumulation fills them.
void MergeTableByHash(FlatTable<uint64_t>& target, const FlatTable<uint64_t>& part) {
  for (const auto& entry : part) {
    MergePayload(target.FindOrAddByHash(entry.hash, [&] { return entry.key; }), entry.payload);
  }
}

// Counts add modulo their width: a signed series (the concurrency deltas) read
// from a crafted summary must not overflow. Only the pages the part holds are
// visited, so the target takes no page the part does not fill.
template <typename T>
void AddElements(std::vector<T>& target, const std::vector<T>& part) {
  using Unsigned = std::make_unsigned_t<T>;
  size_t n = target.size() < part.size() ? target.size() : part.size();
  for (size_t i = 0; i < n; ++i) {
    target[i] = static_cast<T>(static_cast<Unsigned>(target[i]) + static_cast<Unsigned>(part[i]));
  }
}

template <typename T, size_t kLength, size_t kPageLength>
void AddElements(PagedArray<T, kLength, kPageLength>& target, const PagedArray<T, kLength, kPageLength>& part) {
  using Unsigned = std::make_unsigned_t<T>;
  for (size_t p = 0; p < part.kPages; ++p) {
    const T* from = part.Page(p);
    if (from == nullptr) continue;
    T* to = target.MutablePage(p);
    for (size_t i = 0; i < kPageLength; ++i) {
      to[i] = static_cast<T>(static_cast<Unsigned>(to[i]) + static_cast<Unsigned>(from[i]));
    }
  }
}

void MergeDay(DayStats& target, const DayStats& part) {
  AddElements(target.statusMinutes, part.statusMinutes);
  AddElements(target.bytesOutMinutes, part.bytesOutMinutes);
  AddElements(target.bytesInMinutes, part.bytesInMinutes);
  for (size_t p = 0; p < part.latencyMinutes.kPages; ++p) {
    const MinuteHistogram* from = part.latencyMinutes.Page(p);
    if (from == nullptr) continue;
    MinuteHistogram* to = target.latencyMinutes.MutablePage(p);
    for (size_t m = 0; m < part.latencyMinutes.kPageElements; ++m) {
      for (int b = 0; b < kMinuteBuckets; ++b) to[m][b] += from[m][b];
    }
  }
  AddElements(target.requestsPerSecond, part.requestsPerSecond);
  AddElements(target.concurrencyDeltas, part.concurrencyDeltas);
  for (size_t p = 0; p < part.hourRegisters.kPages; ++p) {
    const uint8_t* from = part.hourRegisters.Page(p);
    if (from != nullptr) MaxRegisters(target.hourRegisters.MutablePage(p), from, kHourRegisters);
  }
  HllMerge(target.clientSketch, part.clientSketch);
  MergeTable(target.nodeMinutes, part.nodeMinutes);
}

void MergeDays(Analysis& target, const Analysis& part) {
  for (const DayStats& day : part.days) {
    size_t i = 0;
    while (i < target.days.size() && target.days[i].date != day.date) ++i;
    if (i == target.days.size()) {
      target.days.push_back(day);
    } else {
      MergeDay(target.days[i], day);
    }
  }
}

// Each step merges members that no other step touches, so the steps of one
// part may run on different threads, and a step run over the parts in order
// gives what the whole merges one part after another give.
using MergeFunction = void (*)(Analysis& target, const Analysis& part);

void MergeCounters(Analysis& target, const Analysis& part) {
  FlushFieldPresence(target);

  target.outsideWindow += part.outsideWindow;
  target.lines += part.lines;
  target.badLines += part.badLines;
  target.fieldsDirectives += part.fieldsDirectives;
  target.linesRead += part.linesRead;
  target.outOfOrder += part.outOfOrder;
  // A part still being added to follows the target in one log: its first
  // record is compared with the target's last, as one pass compares them.
  if (part.firstTime != kNoTime) {
    if (target.lastTime == kNoTime) {
      if (target.firstTime == kNoTime) target.firstTime = part.firstTime;
    } else if (part.firstTime + 60 < target.lastTime) {
      ++target.outOfOrder;
    }
    target.lastTime = part.lastTime;
  }
  target.timeTakenSum += part.timeTakenSum;
  target.timeTakenCount += part.timeTakenCount;
  target.bytesOutSum += part.bytesOutSum;
  target.bytesOutCount += part.bytesOutCount;
  target.bytesInSum += part.bytesInSum;
  target.bytesInCount += part.bytesInCount;
  target.attackRequests += part.attackRequests;
  target.cardRequests += part.cardRequests;
  target.secretRequests += part.secretRequests;
  target.sensitiveRequests += part.sensitiveRequests;
  target.sensitiveServed += part.sensitiveServed;
  target.adminRequests += part.adminRequests;
  target.attackSql += part.attackSql;
  target.attackScript += part.attackScript;
  target.attackTraversal += part.attackTraversal;
  target.attackCommand += part.attackCommand;
  for (int f = 0; f < kFieldCount; ++f) target.fieldCounts[f] += part.fieldCounts[f];

  // The part's own run of field presence that it has not flushed yet.
  for (int b = 0; b < kFieldCount; ++b) {
    if (part.presenceMask & (1u << b)) target.fieldCounts[b] += part.presencePending;
  }

  for (int m = 0; m < kMethodCount; ++m) target.methodCounts[m] += part.methodCounts[m];
  AddElements(target.statusCounts, part.statusCounts);
  AddElements(target.responseTimes, part.responseTimes);

  HllMerge(target.clientSketch, part.clientSketch);
  HllMerge(target.sessionSketch, part.sessionSketch);
  MergeHttpErrStats(target.httpErr, part.httpErr);
  target.fileNodes.insert(target.fileNodes.end(), part.fileNodes.begin(), part.fileNodes.end());
}

template <auto kTable>
void MergeMember(Analysis& t, const Analysis& p) {
  MergeTable(t.*kTable, p.*kTable);
}

template <auto kTable>
void MergeMemberByHash(Analysis& t, const Analysis& p) {
  MergeTableByHash(t.*kTable, p.*kTable);
}

// A table of every part at once, for MergeAnalyses: the merged table comes
// out in the canonical layout, which finishing the analysis then keeps.
template <auto kTable, bool kByHash = false>
void MergeMemberOfAll(Analysis& t, std::span<Analysis* const> parts, bool release) {
  using Table = std::remove_reference_t<decltype(t.*kTable)>;
  std::vector<Table*> tables;
  tables.reserve(parts.size());
  for (Analysis* part : parts) tables.push_back(&(part->*kTable));
  if (release) {
    (t.*kTable).MergeCanonicalDropping(tables, kByHash);
  } else {
    (t.*kTable).MergeCanonical(tables, kByHash);
  }
}

template <auto... kMembers>
void Release(Analysis& p) {
  ((p.*kMembers = {}), ...);
}

// A step and what it leaves of a part that is no longer needed: freed as soon
// as the step has merged it. A table step and the samples step also merge
// every part at once, the samples taking the texts of parts to be freed.
struct MergeStep {
  MergeFunction merge;
  void (*release)(Analysis& part);
  void (*mergeAll)(Analysis& target, std::span<Analysis* const> parts, bool release) = nullptr;
};

template <auto kTable>
constexpr MergeStep kTableStep{MergeMember<kTable>, Release<kTable>, MergeMemberOfAll<kTable>};

// The largest tables of a busy log first, so that a parallel merge starts
// them early.
constexpr MergeStep kMergeSteps[] = {
    kTableStep<&Analysis::clients>,
    kTableStep<&Analysis::endpointDays>,
    kTableStep<&Analysis::endpoints>,
    {MergeMemberByHash<&Analysis::referrerLinks>, Release<&Analysis::referrerLinks>,
     MergeMemberOfAll<&Analysis::referrerLinks, true>},
    kTableStep<&Analysis::userAgents>,
    kTableStep<&Analysis::clientRisk>,
    {MergeDays, Release<&Analysis::days>},
    {MergeSamplesAndHits, ReleaseSamplesAndHits, MergeSamplesAndHitsOfAll},
    kTableStep<&Analysis::queryParameters>,
    kTableStep<&Analysis::referrerHosts>,
    {MergeMemberByHash<&Analysis::brokenLinks>, Release<&Analysis::brokenLinks>,
     MergeMemberOfAll<&Analysis::brokenLinks, true>},
    kTableStep<&Analysis::campaigns>,
    kTableStep<&Analysis::secretParameters>,
    kTableStep<&Analysis::secretValues>,
    kTableStep<&Analysis::cardEndpoints>,
    kTableStep<&Analysis::cardNumbers>,
    kTableStep<&Analysis::attacks>,
    kTableStep<&Analysis::users>,
    kTableStep<&Analysis::fileTypes>,
    kTableStep<&Analysis::statusCombos>,
    {[](Analysis& t, const Analysis& p) {
       MergeTable(t.ports, p.ports);
       MergeTable(t.protocolVersions, p.protocolVersions);
       MergeTable(t.nodes, p.nodes);
       MergeTable(t.sites, p.sites);
       MergeTable(t.hosts, p.hosts);
     },
     Release<&Analysis::ports, &Analysis::protocolVersions, &Analysis::nodes, &Analysis::sites, &Analysis::hosts>},
    {MergeCounters, [](Analysis&) {}},
};
constexpr size_t kMergeStepCount = std::size(kMergeSteps);

// The caches point into tables and days that a merge may have moved; the time
// of the last record is the log's, and stays for the next part.
void ClearMergedCaches(Analysis& target) {
  target.dayDate = kNoDate;
  ClearKeyCaches(target);
}

// One step over the parts in order.
void RunStep(const MergeStep& step, Analysis& target, std::span<Analysis* const> parts, bool release) {
  if (step.mergeAll != nullptr) step.mergeAll(target, parts, release);
  for (Analysis* part : parts) {
    if (step.mergeAll == nullptr) step.merge(target, *part);
    if (release) step.release(*part);
  }
}

}  // namespace

void MergeAnalysis(Analysis& target, const Analysis& part) {
  for (const MergeStep& step : kMergeSteps) step.merge(target, part);
  ClearMergedCaches(target);
}

void MergeAnalyses(Analysis& target, std::span<Analysis* const> parts, int32_t threads, bool release) {
  const size_t helpers =
      std::min<size_t>(threads > 1 ? static_cast<size_t>(threads) : 1, kMergeStepCount) - 1;
  if (parts.empty()) return;
  if (helpers == 0) {
    for (const MergeStep& step : kMergeSteps) RunStep(step, target, parts, release);
    ClearMergedCaches(target);
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  auto work = [&] {
    for (size_t s = next++; s < kMergeStepCount; s = next++) {
      try {
        RunStep(kMergeSteps[s], target, parts, release);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureLock);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  {
    // A jthread joins also when a later start fails.
    std::vector<std::jthread> threadsOfMerge;
    threadsOfMerge.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) threadsOfMerge.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
  ClearMergedCaches(target);
}

}  // namespace tarv
