#pragma once

// The comparison of a report with a previous period: the key numbers of each
// period, the analyses that compare them (written through ComparePeriods,
// WhatChanged and NewVsReturning of the analysis frame) and the change advice.

#include <cstdint>
#include <string_view>

#include "report/context.h"

namespace tarv {

// The key numbers of one analysis.
struct PeriodNumbers {
  uint64_t requests = 0;  // lines - badLines
  uint64_t activeMinutes = 0;
  uint64_t firstMinute = UINT64_MAX;  // Unix minutes of the first and last active minute
  uint64_t lastMinute = 0;
  uint64_t statusClasses[kStatusClasses] = {};
  uint64_t p50Ms = 0;
  uint64_t p95Ms = 0;
  uint64_t p99Ms = 0;
  double uniqueClients = 0;
};

PeriodNumbers ComputePeriodNumbers(const Analysis& a);

// The endpoint of `key` in a finished table, or null.
const EndpointStats* FindEndpoint(const FlatTable<EndpointStats>& table, uint64_t hash, std::string_view key);

// Adds the "change." advice; nothing without a previous period.
void EmitChangeAdvice(ReportContext& ctx);

}  // namespace tarv
