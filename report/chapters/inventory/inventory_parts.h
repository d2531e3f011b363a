#pragma once

// The analyses of the inventory chapter, in the order the chapter writes
// them: what was read, when, how many lines in which format, which fields
// the logs carry and what their absence costs, and what logs never tell.

#include "report/context.h"

namespace tarv {

// "files", and "summaries" when the report was built from agents' summaries.
void WriteInventoryFiles(ReportContext& ctx);
void WriteInventorySummaries(ReportContext& ctx);

// "period", "lines" and "format".
void WriteInventoryPeriod(ReportContext& ctx);
void WriteInventoryLines(ReportContext& ctx);
void WriteInventoryFormat(ReportContext& ctx);

// "fields", "missingFields" and "otherColumns".
void WriteInventoryFields(ReportContext& ctx);
void WriteInventoryMissingFields(ReportContext& ctx);
void WriteInventoryOtherColumns(ReportContext& ctx);

// "counts", "sources" and "cannotTell".
void WriteInventoryCounts(ReportContext& ctx);
void WriteInventorySources(ReportContext& ctx);
void WriteInventoryCannotTell(ReportContext& ctx);

}  // namespace tarv
