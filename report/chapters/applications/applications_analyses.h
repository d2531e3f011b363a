#pragma once

// The analyses of the applications chapter, one writer each (the period
// comparison writes the new and unused endpoints).

#include "report/context.h"

namespace tarv {

void WriteSites(ReportContext& ctx);
void WriteApplications(ReportContext& ctx);
void WriteEndpoints(ReportContext& ctx);
void WriteQueryParameters(ReportContext& ctx);
void WriteFileTypes(ReportContext& ctx);
void WriteTopDocuments(ReportContext& ctx);
void WriteCacheEffect(ReportContext& ctx);
void WriteLargest(ReportContext& ctx);

}  // namespace tarv
