#include "compliance/review_day_changes.h"

#include <map>
#include <string>

#include "agent/store.h"
#include "analysis/summary_file.h"
#include "analysis/window_cut.h"
#include "cluster/cluster.h"
#include "core/civil.h"

namespace tarv {
namespace {

constexpr int kStoreDepth = 2;

struct SeenSummary {
  int64_t modified = 0;
  uint64_t bytes = 0;
  uint64_t dayLines = 0;
  bool afterDay = false;  // its series begin after the day: later versions only add to them
};

// What the summaries held of one day when they were last read. Only the
// cluster thread runs the daily job, so nothing else touches it.
struct DayMemory {
  uint32_t date = 0;
  std::map<std::string, SeenSummary> summaries;
};

// The requests and error-log lines of date in a summary; false when it cannot
// be read whole.
bool ReadDayLines(const net::StoredSummary& summary, uint32_t date, SeenSummary& seen) {
  Analysis analysis;
  SummaryHeader header;
  if (!net::LoadStoredAnalysis(summary.path, analysis, header)) return false;
  seen = SeenSummary{summary.modified, summary.bytes, 0, false};
  for (const DayStats& day : analysis.days) {
    if (day.date == date)
      day.statusMinutes.ForEachHeld([&](size_t, uint32_t count) { seen.dayLines += count; });
  }
  for (const HttpErrDay& day : analysis.httpErr.days) {
    if (day.date != date) continue;
    for (uint32_t count : day.counts) seen.dayLines += count;
  }
  int64_t first = 0, last = 0;
  seen.afterDay = SeriesPeriod(analysis, first, last) && first >= (DaysFromDate(date) + 1) * kSecondsPerDay;
  return true;
}

}  // namespace

bool DaySummariesChanged(int64_t dayStart, int64_t madeAt) {
  const uint32_t date = CivilFromDays(dayStart / kSecondsPerDay);
  static DayMemory memory;
  const bool firstLook = memory.date != date;
  if (firstLook) memory = DayMemory{date, {}};
  const std::string store = net::ClusterFolder();
  if (store.empty()) return false;
  bool changed = false;
  std::map<std::string, SeenSummary> now;
  for (const net::StoredSummary& summary : net::ListStoreFiles(store, kStoreDepth)) {
    const auto before = memory.summaries.find(summary.path);
    const bool known = before != memory.summaries.end();
    if (known && (before->second.afterDay ||
                  (before->second.modified == summary.modified && before->second.bytes == summary.bytes))) {
      now.emplace(summary.path, before->second);
      continue;
    }
    // Not changed since the review read it.
    if (!known && summary.modified < madeAt) continue;
    SeenSummary seen;
    if (!ReadDayLines(summary, date, seen)) {
      // A damaged file counts for nothing, in the review as here, until it changes.
      now.emplace(summary.path,
                  SeenSummary{summary.modified, summary.bytes, known ? before->second.dayLines : 0});
      continue;
    }
    changed = changed || (known ? seen.dayLines != before->second.dayLines : seen.dayLines != 0);
    now.emplace(summary.path, seen);
  }
  memory.summaries = std::move(now);
  return changed && !firstLook;
}

}  // namespace tarv
