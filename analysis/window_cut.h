#pragma once

// A summary's time series against a time window: the span its day series
// record, and the cut of those series to the window. Only the series are
// dated; the tables and totals of a summary cover its whole file.

#include <cstdint>

#include "analysis/analysis.h"

namespace tarv {

// The first and last Unix second of the minutes that hold a request or an
// error-log line in the day series; false when no minute does.
bool SeriesPeriod(const Analysis& a, int64_t& first, int64_t& last);

// Whether a day of the series (requests or error-log lines) begins more than
// a day after madeAt (Unix seconds): no honest summary holds lines written
// after it was made, the day being room for the clocks of two machines.
bool SeriesAfterMadeAt(const Analysis& a, int64_t madeAt);

// Cuts the day series to the seconds since to until, both inclusive: days
// wholly outside are dropped together with their endpoint days and error-log
// days; in a day that straddles an end the minutes and seconds outside are
// emptied, and the hours that lie wholly outside lose their client registers.
// Requests still in progress at the window's start begin at its start. The
// requests the cut takes from the series are added to cutRequests.
void CutSeriesToWindow(Analysis& a, int64_t since, int64_t until);

// Drops the day series of the days before firstDay (a day number), requests
// and error-log lines alike, and keeps every count and table: those days'
// requests stay in the totals and the rows' days, only not over time. The
// requests the dropped series held.
uint64_t DropSeriesBefore(Analysis& a, int64_t firstDay);

// Summaries written before version 8 kept the lines an agent stamped far
// from its clock in their counts by status but not in their day series, with
// no record of them: the requests by status class that the series fall short
// of are added to cutRequests, so no window counts them. Their number.
uint64_t CutUnrecordedShortfall(Analysis& a);

}  // namespace tarv
