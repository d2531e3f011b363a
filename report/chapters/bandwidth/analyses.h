#pragma once

// The analyses of the bandwidth chapter, each writing its member of the
// chapter's "analyses" object, in the order the chapter writes them.

#include "report/context.h"

namespace tarv::bandwidth {

void WriteOverTime(ReportContext& ctx);
void WriteConsumers(ReportContext& ctx);
void WriteCompression(ReportContext& ctx);

}  // namespace tarv::bandwidth
