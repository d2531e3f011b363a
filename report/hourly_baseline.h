#pragma once

// Whether the hours of the last day were slower than the same hours on the
// days before it.

#include <cstdint>
#include <vector>

#include "report/context.h"

namespace tarv {

// One hour of the last day compared with the same hour on up to 7 days
// before it.
struct HourlyBaselineRow {
  int32_t hour = 0;            // 0..23
  uint64_t requests = 0;       // timed requests of the hour on the last day
  uint64_t p95Ms = 0;          // the hour's 95th percentile on the last day
  uint64_t baselineP95Ms = 0;  // median of the earlier days' 95th percentiles
  uint32_t days = 0;           // earlier days compared
  bool slower = false;
  bool p95Capped = false;
  bool baselineCapped = false;
};

// Rows in hour order; none with fewer than 6 days.
std::vector<HourlyBaselineRow> ComputeHourlyBaseline(const ReportContext& ctx);

}  // namespace tarv
