#pragma once

// The analyses of the traffic chapter, in the order the chapter writes them:
// the minute series and the week, peaks and concurrency, the spread over
// servers and sites, and the methods, ports, hosts and protocol versions.

#include <cstdint>
#include <string>

#include "report/context.h"

namespace tarv {

// "overTime" and "weekPattern".
void WriteTrafficOverTime(ReportContext& ctx);
void WriteTrafficWeekPattern(ReportContext& ctx);

// "peak" and "concurrency".
void WriteTrafficPeak(ReportContext& ctx);
void WriteTrafficConcurrency(ReportContext& ctx);

// "perNode".
void WriteTrafficPerNode(ReportContext& ctx);

// "methods", "ports", "hosts" and "protocolVersion".
void WriteTrafficMethods(ReportContext& ctx);
void WriteTrafficPorts(ReportContext& ctx);
void WriteTrafficHosts(ReportContext& ctx);
void WriteTrafficProtocolVersion(ReportContext& ctx);

// Days since 1970-01-01 of a day's date (yyyymmdd), and its first second in
// Unix seconds.
int64_t DayNumber(uint32_t date);
int64_t DayStartSeconds(uint32_t date);

// 0 = Monday ... 6 = Sunday, for any day number (days since 1970-01-01,
// a Thursday).
uint32_t WeekdayOf(int64_t dayNumber);

}  // namespace tarv
