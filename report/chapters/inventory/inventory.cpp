/*
 * Runs the inventory analyses in turn on one shared context, so call order is output order.
 * Summaries are attempted only when ctx.linesOnAgent is set.
 */
#include "report/chapters/chapters.h"
#include "report/chapters/inventory/inventory_parts.h"

namespace tarv {

void WriteInventoryChapter(ReportContext& ctx) {
  WriteInventoryFiles(ctx);
  if (ctx.linesOnAgent) WriteInventorySummaries(ctx);
  WriteInventoryPeriod(ctx);
  WriteInventoryLines(ctx);
  WriteInventoryFormat(ctx);
  WriteInventoryFields(ctx);
  WriteInventoryMissingFields(ctx);
  WriteInventoryOtherColumns(ctx);
  WriteInventoryCounts(ctx);
  WriteInventorySources(ctx);
  WriteInventoryCannotTell(ctx);
}

}  // namespace tarv
