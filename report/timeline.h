#pragma once

// The minute timeline of a report: requests, 4xx, 5xx and latency per minute
// over the days of the analysis, and the stretches read from it.

#include "report/context.h"

namespace tarv {

// A timeline spanning more than this many calendar days lays out only the
// days present.
inline constexpr int64_t kDenseTimelineDays = 400;
// Silence of at least this many minutes between traffic is a gap...
inline constexpr uint64_t kGapMinutes = 15;
// ...when the site averages at least this many requests per minute.
inline constexpr double kGapRequestsPerMinute = 2.0;

// Lays out ctx.days (already sorted) into ctx.timeline.
void BuildMinuteTimeline(ReportContext& ctx);

// From the timeline: incidents (runs of bad minutes), bad and active minutes,
// requests per minute and gaps. A minute is bad with at least 5 server errors
// making up more than 2 % of it, or a p95 above 2 s over at least 20 timed
// requests.
void FindIncidentsAndGaps(ReportContext& ctx);

}  // namespace tarv
