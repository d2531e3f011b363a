#pragma once

// The analyses of the clients chapter, one writer each, in the order the
// chapter writes them; and the distinct-count estimate of an hourly page.

#include <cstdint>

#include "report/context.h"

namespace tarv {

void WriteUniqueOverTime(ReportContext& ctx);
void WriteTopClients(ReportContext& ctx);
void WriteSessions(ReportContext& ctx);
void WriteBrowsers(ReportContext& ctx);
void WriteBots(ReportContext& ctx);
void WriteNetwork(ReportContext& ctx);
void WriteUsers(ReportContext& ctx);
void WriteRealClients(ReportContext& ctx);

// The distinct clients of one hour: the estimate of its 4,096 registers, by
// the rule of the whole sketch.
double HourPageEstimate(const uint8_t* registers);

}  // namespace tarv
