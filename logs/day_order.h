#pragma once

// The days of an analysis put back in the order of one pass, when parts of a
// log were added by several threads.

#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/analysis.h"

namespace tarv {

// The days in the order their dates first occur in the log.
inline void OrderDays(Analysis& analysis, const std::vector<uint32_t>& dates) {
  std::vector<DayStats> ordered;
  ordered.reserve(analysis.days.size());
  std::vector<uint8_t> taken(analysis.days.size());
  for (uint32_t date : dates) {
    for (size_t i = 0; i < analysis.days.size(); ++i) {
      if (!taken[i] && analysis.days[i].date == date) {
        ordered.push_back(std::move(analysis.days[i]));
        taken[i] = 1;
        break;
      }
    }
  }
  for (size_t i = 0; i < analysis.days.size(); ++i) {
    if (!taken[i]) ordered.push_back(std::move(analysis.days[i]));
  }
  analysis.days = std::move(ordered);
}

}  // namespace tarv
