#pragma once

// Whether the lines of a day in the cluster store changed after the day's
// review was made: lines read late by an agent, or pushed late, reach the
// store after the first round of the next day has made the review.

#include <cstdint>

namespace tarv {

// True when a summary of the cluster store now holds another number of lines
// of the UTC day that starts at dayStart than when it was last looked at, or,
// not looked at before, holds some and was written at or after madeAt (Unix
// seconds). Only summaries written since madeAt are read, each version once;
// one whose series begin after that day is not read again for it. The first
// look at a day in this process only notes what the store holds: called
// before the review is made, it sets what later looks compare with; called
// for a review made by another process (or before a restart), it leaves
// what reached the store before it to that process.
bool DaySummariesChanged(int64_t dayStart, int64_t madeAt);

}  // namespace tarv
