/*
 * Writes the bandwidth chapter in output order: over time, consumers, then compression.
 */
#include "report/chapters/bandwidth/analyses.h"
#include "report/chapters/chapters.h"

namespace tarv {

void WriteBandwidthChapter(ReportContext& ctx) {
  bandwidth::WriteOverTime(ctx);
  bandwidth::WriteConsumers(ctx);
  bandwidth::WriteCompression(ctx);
}

}  // namespace tarv
