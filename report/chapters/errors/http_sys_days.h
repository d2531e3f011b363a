#pragma once

// What both HTTP.sys analyses share: their skip, the names of the reason
// categories, the first and last minute of a row, and the per-minute series
// of chosen categories day by day.

#include <initializer_list>
#include <string_view>

#include "logs/httperr/httperr.h"
#include "report/context.h"

namespace tarv {

// One series of a day's row: its key and the category it counts.
struct HttpErrSeries {
  const char* key;
  HttpErrCategory category;
};

// Opens the analysis, or writes it skipped with "needsHttperr" and returns
// false when no HTTP.sys error log gave lines.
bool BeginHttpSysAnalysis(ReportContext& ctx, std::string_view id);

// The category name of a reason text as logged; a reason the table does not
// know is "other".
const char* HttpErrCategoryName(std::string_view reason);

// "firstSeen" and "lastSeen" of a row's minutes.
void WriteSeenMinutes(ReportContext& ctx, uint32_t firstMinute, uint32_t lastMinute);

// "days": per day in date order, the date and one compact array of 1,440
// counts per series.
void WriteHttpErrDays(ReportContext& ctx, std::initializer_list<HttpErrSeries> series);

}  // namespace tarv
