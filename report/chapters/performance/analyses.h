#pragma once

// The analyses of the performance chapter, each writing its member of the
// chapter's "analyses" object (computed or skipped), in the order the chapter
// writes them.

#include <cstdint>

#include "report/context.h"

namespace tarv::performance {

// Endpoints with fewer requests than this are too rare to rank: at least 10,
// and one in 100,000 requests of the report.
uint64_t MinRankedRequests(uint64_t requests);

void WriteOverTime(ReportContext& ctx);
void WriteHistogram(ReportContext& ctx);
void WriteSlowestPages(ReportContext& ctx);
void WriteTimeHogs(ReportContext& ctx);
void WriteSlowByClient(ReportContext& ctx);
void WritePerServer(ReportContext& ctx);
void WriteThroughput(ReportContext& ctx);
void WriteBaseline(ReportContext& ctx);
void WriteUnderLoad(ReportContext& ctx);

}  // namespace tarv::performance
