/*
 * Holds the parts shared by the analyses of the HTTP.sys error logs: the opening test, category
 * names, row times and the per-minute series. An analysis calls the opening function first and
 * goes on only if it returns true, then closes the object itself.
 */
#include "report/chapters/errors/http_sys_days.h"

#include <algorithm>
#include <vector>

#include "report/analysis_records.h"
#include "report/histograms.h"

namespace tarv {

bool BeginHttpSysAnalysis(ReportContext& ctx, std::string_view id) {
  // The skipped entry is complete once written, so the caller must not add members or close
  // anything.
  if (ctx.httpErrLines == 0) {
    SkipOrCompareAnalysis(ctx, id, "needsHttperr", {});
    return false;
  }
  return BeginAnalysis(ctx, id, {}, "ok");
}

const char* HttpErrCategoryName(std::string_view reason) {
  const uint32_t category = HttpErrReasonCategory(reason);
  // The bound check also keeps an unknown category from indexing past the name table.
  return category < kHttpErrCategoryCount ? kHttpErrCategoryNames[category] : "other";
}

void WriteSeenMinutes(ReportContext& ctx, uint32_t firstMinute, uint32_t lastMinute) {
  WriteMinuteTime(ctx, "firstSeen", firstMinute);
  WriteMinuteTime(ctx, "lastSeen", lastMinute);
}

void WriteHttpErrDays(ReportContext& ctx, std::initializer_list<HttpErrSeries> series) {
  // The files may have been read in any order; the days are listed by date.
  std::vector<const HttpErrDay*> days;
  days.reserve(ctx.analysis->httpErr.days.size());
  for (const HttpErrDay& day : ctx.analysis->httpErr.days) days.push_back(&day);
  std::sort(days.begin(), days.end(),
            [](const HttpErrDay* a, const HttpErrDay* b) { return a->date < b->date; });

  JsonWriter& w = ctx.writer;
  w.Key("days").BeginArray(false);
  for (const HttpErrDay* day : days) {
    w.BeginObject(false).KeyString("date", FormatDayNumber(static_cast<int32_t>(day->date)));
    // A day whose counts are shorter than a full day is written as zeros, so each series keeps its
    // full length.
    const bool complete = day->counts.size() >= kHttpErrDayCounts;
    for (const HttpErrSeries& one : series) {
      w.Key(one.key).BeginArray(true);
      for (size_t minute = 0; minute < kHttpErrMinutesPerDay; ++minute) {
        // Counts are stored minute by minute, with all categories of a minute side by side:
        // category 1 of minute 2 is at 2 * kHttpErrCategoryCount + 1.
        w.UInt64(complete ? day->counts[minute * kHttpErrCategoryCount + one.category] : 0);
      }
      w.EndArray();
    }
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace tarv
