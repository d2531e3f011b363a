#pragma once

// The lines of a day that the cluster store holds now, to be compared with
// the count its review was made from: lines read late by an agent, or pushed
// late, add to it after the first round of the next day has made the review.

#include <cstdint>

namespace tarv {

// The requests of the UTC day that starts at dayStart in the summaries of the
// cluster store. A summary last written before the day began holds none of
// it and is not read; the others are read once per version (path, size and
// time written). A summary that cannot be read counts none, as in a review.
uint64_t DayRequestsInStore(int64_t dayStart);

}  // namespace tarv
