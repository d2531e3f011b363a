#include "analysis/day_tables.h"

#include <algorithm>
#include <iterator>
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
bool RowsFollowDays(const FlatTable<Payload>& table, const WholeDays& window) {
  for (const auto& entry : table) {
    uint64_t requests = 0;
    for (const DayCount& c : entry.payload.days.list) {
      if (!window.Clear(c.day)) return false;
      requests += c.requests;
    }
    if (requests != entry.payload.requests) return false;
  }
  return true;
}

// The rows with requests inside the window, each cut to them; the requests
// taken off are returned.
template <typename Payload, typename Cut>
uint64_t KeepRows(FlatTable<Payload>& table, const WholeDays& window, Cut cut) {
  FlatTable<Payload> kept;
  uint64_t lost = 0;
  for (auto entry : table) {
    const DayCount inside = entry.payload.days.Sum(window.first, window.last);
    lost += entry.payload.requests - inside.requests;
    if (inside.requests == 0) continue;
    Payload& row = kept.FindOrAdd(entry.hash, entry.key);
    row = std::move(entry.payload);
    row.requests = inside.requests;
    row.days.Keep(window.first, window.last);
    cut(row, inside);
  }
  table = std::move(kept);
  return lost;
}

}  // namespace

bool CutTablesToDays(Analysis& a, int64_t since, int64_t until) {
  const WholeDays window(since, until);
  if (!RowsFollowDays(a.clients, window) || !RowsFollowDays(a.userAgents, window) ||
      !RowsFollowDays(a.statusCombos, window)) {
    return false;
  }
  // What the status codes lose is what the series lost: both then cover the
  // same lines.
  uint64_t outside[kStatusClasses] = {};
  for (const auto& entry : a.statusCombos) {
    const DayCount in = entry.payload.days.Sum(window.first, window.last);
    outside[StatusClass(static_cast<int32_t>(StatusKeyOf(entry.key) >> 48))] += entry.payload.requests - in.requests;
  }
  if (!std::equal(std::begin(outside), std::end(outside), std::begin(a.cutRequests))) return false;

  KeepRows(a.clients, window, [](ClientStats& row, const DayCount& inside) {
    row.clientErrors = static_cast<uint32_t>(inside.clientErrors);
    row.serverErrors = static_cast<uint32_t>(inside.serverErrors);
  });
  a.dayTableAgentCut += KeepRows(a.userAgents, window, [](UserAgentStats& row, const DayCount& inside) {
    row.clientErrors = inside.clientErrors;
    row.serverErrors = inside.serverErrors;
  });
  KeepRows(a.statusCombos, window, [](StatusComboStats&, const DayCount&) {});
  for (int c = 0; c < kStatusClasses; ++c) a.dayTableCut[c] += outside[c];
  ClearAnalysisCaches(a);
  return true;
}

bool RowsCutToDays(const Analysis& a) {
  return std::any_of(std::begin(a.dayTableCut), std::end(a.dayTableCut), [](uint64_t n) { return n != 0; });
}

}  // namespace tarv
