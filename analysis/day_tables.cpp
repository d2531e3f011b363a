#include "analysis/day_tables.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

namespace tarv {
namespace {

constexpr int64_t kDay = kSecondsPerDay;
// Open window ends stand far past any day a summary may name, so that the
// sums below cannot wrap.
constexpr int64_t kFarSeconds = int64_t{1} << 40;

// The days wholly inside the window, [first, last]; a day is clear when it
// lies wholly inside or wholly outside.
struct WholeDays {
  WholeDays(int64_t from, int64_t to)
      : since(std::clamp(from, -kFarSeconds, kFarSeconds)), until(std::clamp(to, -kFarSeconds, kFarSeconds)) {
    first = static_cast<int32_t>(FloorDiv(since + kDay - 1));
    last = static_cast<int32_t>(FloorDiv(until + 1) - 1);
  }

  static int64_t FloorDiv(int64_t seconds) {
    return seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay);
  }

  bool Clear(int64_t day) const {
    return (day >= first && day <= last) || day * kDay > until || (day + 1) * kDay - 1 < since;
  }

  int64_t since, until;
  int32_t first = 0, last = -1;
};

// Every row's days add up to its requests and none straddles an edge.
template <typename Payload>
bool RowsFollowDays(const FlatTable<Payload>& table, const RowDayLists& days, const WholeDays& window) {
  size_t n = 0;
  for (const auto& entry : table) {
    uint64_t requests = 0;
    for (const RowDay& c : days.At(n++)) {
      if (!window.Clear(c.day)) return false;
      requests += c.requests;
    }
    if (requests != entry.payload.requests) return false;
  }
  return true;
}

// The rows with requests inside the window, each cut to them, and their days
// inside it; the requests taken off are returned.
template <typename Payload, typename Cut>
uint64_t KeepRows(FlatTable<Payload>& table, RowDayTable& rowDays, const RowDayLists& days, const WholeDays& window,
                  Cut cut) {
  FlatTable<Payload> kept;
  RowDayTable keptDays;
  uint64_t lost = 0;
  size_t n = 0;
  for (auto entry : table) {
    const std::span<const RowDay> list = days.At(n++);
    const DayCount inside = SumOfDays(list, window.first, window.last);
    lost += entry.payload.requests - inside.requests;
    if (inside.requests == 0) continue;
    Payload& row = kept.FindOrAdd(entry.hash, entry.key);
    row = std::move(entry.payload);
    row.requests = inside.requests;
    for (const RowDay& c : list) {
      if (c.day >= window.first && c.day <= window.last) {
        keptDays.Add(entry.hash, DayCount{c.day, c.requests, c.clientErrors, c.serverErrors});
      }
    }
    cut(row, inside);
  }
  keptDays.Seal();
  table = std::move(kept);
  rowDays = std::move(keptDays);
  return lost;
}

}  // namespace

bool CutTablesToDays(Analysis& a, int64_t since, int64_t until) {
  const WholeDays window(since, until);
  const RowDayLists clientDays(a.clients, a.clientDays);
  const RowDayLists userAgentDays(a.userAgents, a.userAgentDays);
  const RowDayLists statusComboDays(a.statusCombos, a.statusComboDays);
  if (!RowsFollowDays(a.clients, clientDays, window) || !RowsFollowDays(a.userAgents, userAgentDays, window) ||
      !RowsFollowDays(a.statusCombos, statusComboDays, window)) {
    return false;
  }
  // What the status codes lose is what the series lost: both then cover the
  // same lines.
  uint64_t outside[kStatusClasses] = {};
  size_t n = 0;
  for (const auto& entry : a.statusCombos) {
    const DayCount in = SumOfDays(statusComboDays.At(n++), window.first, window.last);
    outside[StatusClass(static_cast<int32_t>(StatusKeyOf(entry.key) >> 48))] += entry.payload.requests - in.requests;
  }
  if (!std::equal(std::begin(outside), std::end(outside), std::begin(a.cutRequests))) return false;

  KeepRows(a.clients, a.clientDays, clientDays, window, [](ClientStats& row, const DayCount& inside) {
    row.clientErrors = static_cast<uint32_t>(inside.clientErrors);
    row.serverErrors = static_cast<uint32_t>(inside.serverErrors);
  });
  a.dayTableAgentCut +=
      KeepRows(a.userAgents, a.userAgentDays, userAgentDays, window, [](UserAgentStats& row, const DayCount& inside) {
        row.clientErrors = inside.clientErrors;
        row.serverErrors = inside.serverErrors;
      });
  KeepRows(a.statusCombos, a.statusComboDays, statusComboDays, window, [](StatusComboStats&, const DayCount&) {});
  for (int c = 0; c < kStatusClasses; ++c) a.dayTableCut[c] += outside[c];
  ClearAnalysisCaches(a);
  return true;
}

bool RowsCutToDays(const Analysis& a) {
  return std::any_of(std::begin(a.dayTableCut), std::end(a.dayTableCut), [](uint64_t n) { return n != 0; });
}

}  // namespace tarv
