#pragma once

// The days of a log that the agent's store keeps in its summary. A store
// keeps a summary keepDays after its log was last written. Days more than a
// day ahead of the clock, or a year further back than that window from the
// log's newest day, are timestamps gone wrong (or a log of many years): their
// lines are left out of the summary, all of it, and their requests by status
// class are kept with it (farDayRequests; an error log keeps the number of its
// lines, HttpErrStats::farDayLines), so that a report says what it left
// out and why. An old log of a few days keeps them all.

#include <cstdint>
#include <initializer_list>
#include <limits>

#include "analysis/analysis.h"
#include "net/server_options.h"

namespace tarv::net {

// Unix seconds, both inclusive; whole days.
struct KeptDays {
  int64_t since = std::numeric_limits<int64_t>::min();
  int64_t until = std::numeric_limits<int64_t>::max();
};

// The days kept of analyses of one log, as of `now`: every day when the
// store keeps summaries without end.
KeptDays KeptDaysOf(const AgentOptions& options, int64_t now, std::initializer_list<const Analysis*> parts);

// Whether requests or error-log lines of the analysis lie on days that are
// not kept.
bool HasFarDays(const Analysis& a, const KeptDays& kept);

// `within` read the lines of `whole` again, within the days kept: the
// requests it left out are added to its far days by status class, and the
// error-log lines to its error log's (none where a file changed between the
// reads held more the second time). It counts
// them nowhere else, the window being the store's and not the summary's.
void NoteFarDays(const Analysis& whole, Analysis& within);

}  // namespace tarv::net
