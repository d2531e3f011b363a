#include <algorithm>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "core/saturating.h"
#include "core/side_by_side.h"

namespace tarv {
namespace {

// Counts add modulo their width: a signed series (the concurrency deltas) read
// from a crafted summary must not overflow.
template <typename T>
void AddElements(std::vector<T>& target, const std::vector<T>& part) {
  using Unsigned = std::make_unsigned_t<T>;
  size_t n = target.size() < part.size() ? target.size() : part.size();
  for (size_t i = 0; i < n; ++i) {
    target[i] = static_cast<T>(static_cast<Unsigned>(target[i]) + static_cast<Unsigned>(part[i]));
  }
}

// Adds the part's pages into the target's with add(to, from, elements),
// only the pages the part holds, so the target takes no page the part does
// not fill. A part that is freed after the merge (not const) gives a page the
// target lacks whole: the same elements, without a page zeroed to add to.
template <typename Array, typename Part, typename Add>
void MergePages(Array& target, Part& part, Add add) {
  for (size_t p = 0; p < Array::kPages; ++p) {
    const auto* from = part.Page(p);
    if (from == nullptr) continue;
    if constexpr (!std::is_const_v<Part>) {
      if (target.TakePage(part, p)) continue;
    }
    add(target.MutablePage(p), from, Array::kPageElements);
  }
}

// Counts add modulo their width, as AddElements adds them.
template <typename T, typename Array, typename Part>
void AddPages(Array& target, Part& part) {
  using Unsigned = std::make_unsigned_t<T>;
  MergePages(target, part, [](T* to, const T* from, size_t n) {
    for (size_t i = 0; i < n; ++i)
      to[i] = static_cast<T>(static_cast<Unsigned>(to[i]) + static_cast<Unsigned>(from[i]));
  });
}

// Day is a const DayStats, whose pages a merge copies, or a DayStats freed
// after the merge, whose pages it may take.
template <typename Day>
void MergeDay(DayStats& target, Day& part) {
  AddPages<uint32_t>(target.statusMinutes, part.statusMinutes);
  AddPages<uint64_t>(target.bytesOutMinutes, part.bytesOutMinutes);
  AddPages<uint64_t>(target.bytesInMinutes, part.bytesInMinutes);
  MergePages(target.latencyMinutes, part.latencyMinutes,
             [](MinuteHistogram* to, const MinuteHistogram* from, size_t n) {
               for (size_t m = 0; m < n; ++m) {
                 for (int b = 0; b < kMinuteBuckets; ++b) to[m][b] += from[m][b];
               }
             });
  AddPages<uint32_t>(target.requestsPerSecond, part.requestsPerSecond);
  AddPages<int32_t>(target.concurrencyDeltas, part.concurrencyDeltas);
  MergePages(target.hourRegisters, part.hourRegisters,
             [](uint8_t* to, const uint8_t* from, size_t n) { MaxRegisters(to, from, n); });
  MergePages(target.clientSketch, part.clientSketch,
             [](uint8_t* to, const uint8_t* from, size_t n) { MaxRegisters(to, from, n); });
  for (auto entry : part.nodeMinutes) {
    NodeSeries& series = target.nodeMinutes.FindOrAdd(entry.hash, entry.key);
    AddPages<uint32_t>(series.counts, entry.payload.counts);
  }
}

// A date new to the target comes whole (moved from a part freed after the
// merge), in the order the parts bring their dates.
template <typename Part>
void MergeDaysOf(Analysis& target, Part& part) {
  for (auto& day : part.days) {
    const size_t i = target.dayPositions.Find(target.days, day.date);
    if (i == target.days.size()) {
      target.days.push_back(std::move(day));
    } else {
      MergeDay(target.days[i], day);
    }
  }
}

void MergeDays(Analysis& target, const Analysis& part) { MergeDaysOf(target, part); }

void MergeDaysOfAll(Analysis& target, std::span<Analysis* const> parts, bool release) {
  for (Analysis* part : parts) {
    if (release) {
      MergeDaysOf(target, *part);
    } else {
      MergeDaysOf(target, std::as_const(*part));
    }
  }
}

// Each step merges members that no other step touches, so the steps of one
// part may run on different threads, and a step run over the parts in order
// gives what the whole merges one part after another give.
using MergeFunction = void (*)(Analysis& target, const Analysis& part);

void MergeCounters(Analysis& target, const Analysis& part) {
  FlushFieldPresence(target);

  // Counts stop at their largest value: a merged total never reads below a
  // part, whatever a peer's summary says.
  AddCapped(target.outsideWindow, part.outsideWindow);
  AddCapped(target.afterWindow, part.afterWindow);
  AddCapped(target.lines, part.lines);
  AddCapped(target.badLines, part.badLines);
  AddCapped(target.fieldsDirectives, part.fieldsDirectives);
  AddCapped(target.linesRead, part.linesRead);
  AddCapped(target.outOfOrder, part.outOfOrder);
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
  AddCapped(target.timeTakenSum, part.timeTakenSum);
  AddCapped(target.timeTakenCount, part.timeTakenCount);
  AddCapped(target.bytesOutSum, part.bytesOutSum);
  AddCapped(target.bytesOutCount, part.bytesOutCount);
  AddCapped(target.bytesInSum, part.bytesInSum);
  AddCapped(target.bytesInCount, part.bytesInCount);
  AddCapped(target.attackRequests, part.attackRequests);
  AddCapped(target.cardRequests, part.cardRequests);
  AddCapped(target.secretRequests, part.secretRequests);
  AddCapped(target.sensitiveRequests, part.sensitiveRequests);
  AddCapped(target.sensitiveServed, part.sensitiveServed);
  AddCapped(target.adminRequests, part.adminRequests);
  AddCapped(target.attackSql, part.attackSql);
  AddCapped(target.attackScript, part.attackScript);
  AddCapped(target.attackTraversal, part.attackTraversal);
  AddCapped(target.attackCommand, part.attackCommand);
  for (int f = 0; f < kFieldCount; ++f) AddCapped(target.fieldCounts[f], part.fieldCounts[f]);

  // The part's own run of field presence that it has not flushed yet.
  for (int b = 0; b < kFieldCount; ++b) {
    if (part.presenceMask & (1u << b)) target.fieldCounts[b] += part.presencePending;
  }

  for (int m = 0; m < kMethodCount; ++m) AddCapped(target.methodCounts[m], part.methodCounts[m]);
  for (size_t i = 0; i < target.statusCounts.size() && i < part.statusCounts.size(); ++i) {
    AddCapped(target.statusCounts[i], part.statusCounts[i]);
  }
  for (int c = 0; c < kStatusClasses; ++c) {
    AddCapped(target.cutRequests[c], part.cutRequests[c]);
    AddCapped(target.farDayRequests[c], part.farDayRequests[c]);
    AddCapped(target.dayTableCut[c], part.dayTableCut[c]);
  }
  AddCapped(target.dayTableAgentCut, part.dayTableAgentCut);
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

// A table of every part at once, for MergeAnalyses: the merged table comes
// out in the canonical layout, which finishing the analysis then keeps.
template <auto kTable>
void MergeMemberOfAll(Analysis& t, std::span<Analysis* const> parts, bool release) {
  using Table = std::remove_reference_t<decltype(t.*kTable)>;
  std::vector<Table*> tables;
  tables.reserve(parts.size());
  for (Analysis* part : parts) tables.push_back(&(part->*kTable));
  if (release) {
    (t.*kTable).MergeCanonicalDropping(tables, false);
  } else {
    (t.*kTable).MergeCanonical(tables, false);
  }
}

// Each member is moved out and destroyed: an empty table assigned to it would
// keep its key arena's room, as an empty string's assignment keeps a string's.
template <auto... kMembers>
void Release(Analysis& p) {
  (std::exchange(p.*kMembers, {}), ...);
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

// The rows' days merge where the target keeps them: an analysis that skips
// them (a report's) holds none, whatever its parts held.
template <auto kDays>
void MergeRowDays(Analysis& t, const Analysis& p) {
  if (!(t.skip & kSkipRowDays)) (t.*kDays).Merge(p.*kDays);
}

// Merged, the days are sealed here, beside the other steps, rather than
// after the merge on one thread. Parts to be dropped are sealed first, each
// alone: the owners of a split scan hold apart rows, whose sealed runs are
// then the merged table's, with no array of them all made beside theirs.
template <auto kDays>
void MergeRowDaysOfAll(Analysis& t, std::span<Analysis* const> parts, bool release) {
  if (t.skip & kSkipRowDays) return;
  if (release) {
    std::vector<RowDayTable*> tables;
    tables.reserve(parts.size());
    for (Analysis* part : parts) tables.push_back(&(part->*kDays));
    RowDayTable::SealEach(tables);
  }
  for (Analysis* part : parts) {
    if (release) {
      (t.*kDays).Merge(std::move(part->*kDays));
    } else {
      (t.*kDays).Merge(std::as_const(part->*kDays));
    }
  }
  (t.*kDays).Seal();
}

template <auto kDays>
constexpr MergeStep kRowDaysStep{MergeRowDays<kDays>, Release<kDays>, MergeRowDaysOfAll<kDays>};

// The longest steps of a busy log first, so that a parallel merge starts
// them early and ends with the short ones.
constexpr MergeStep kMergeSteps[] = {
    kTableStep<&Analysis::referrerLinks>,
    kTableStep<&Analysis::clients>,
    kRowDaysStep<&Analysis::clientDays>,
    kTableStep<&Analysis::clientRisk>,
    {MergeSamplesAndHits, ReleaseSamplesAndHits, MergeSamplesAndHitsOfAll},
    kTableStep<&Analysis::brokenLinks>,
    kTableStep<&Analysis::endpointDays>,
    kTableStep<&Analysis::endpoints>,
    kTableStep<&Analysis::userAgents>,
    kRowDaysStep<&Analysis::userAgentDays>,
    {MergeDays, Release<&Analysis::days>, MergeDaysOfAll},
    kTableStep<&Analysis::queryParameters>,
    kTableStep<&Analysis::referrerHosts>,
    kTableStep<&Analysis::campaigns>,
    kTableStep<&Analysis::secretParameters>,
    kTableStep<&Analysis::secretValues>,
    kTableStep<&Analysis::cardEndpoints>,
    kTableStep<&Analysis::cardNumbers>,
    kTableStep<&Analysis::attacks>,
    kTableStep<&Analysis::users>,
    kTableStep<&Analysis::fileTypes>,
    kTableStep<&Analysis::statusCombos>,
    kRowDaysStep<&Analysis::statusComboDays>,
    {[](Analysis& t, const Analysis& p) {
       MergeTable(t.ports, p.ports);
       MergeTable(t.protocolVersions, p.protocolVersions);
       MergeTable(t.nodes, p.nodes);
       MergeTable(t.sites, p.sites);
       MergeTable(t.hosts, p.hosts);
     },
     Release<&Analysis::ports, &Analysis::protocolVersions, &Analysis::nodes, &Analysis::sites,
             &Analysis::hosts>},
    // The endpoints' numbers serve the scan that fills an analysis alone: not
    // merged, and freed here beside the other steps rather than with the
    // parts after them.
    {[](Analysis&, const Analysis&) {}, Release<&Analysis::endpointIds>},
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
  // The part's open days come as days of its clients; the rows the target
  // takes from it then have none open.
  CloseClientDays(target.clients, target.openClientDays, target.clientDays);
  if (!(target.skip & kSkipRowDays)) AddOpenClientDays(part.clients, part.openClientDays, target.clientDays);
  for (const MergeStep& step : kMergeSteps) step.merge(target, part);
  if (part.openClientDays.any) {
    for (auto entry : target.clients) entry.payload.openDay = kNoOpenDay;
  }
  ClearMergedCaches(target);
}

void MergeAnalyses(Analysis& target, std::span<Analysis* const> parts, int32_t threads, bool release) {
  const size_t helpers =
      std::min<size_t>(threads > 1 ? static_cast<size_t>(threads) : 1, kMergeStepCount) - 1;
  if (parts.empty()) return;
  // Every client's requests are in its days before the steps merge rows and
  // days apart.
  CloseClientDays(target.clients, target.openClientDays, target.clientDays);
  for (Analysis* part : parts) CloseClientDays(part->clients, part->openClientDays, part->clientDays);
  if (helpers == 0) {
    for (const MergeStep& step : kMergeSteps) RunStep(step, target, parts, release);
    ClearMergedCaches(target);
    return;
  }
  RunSideBySide(kMergeStepCount, helpers, [&](size_t s) { RunStep(kMergeSteps[s], target, parts, release); });
  ClearMergedCaches(target);
}

}  // namespace tarv
