#include <cstring>

#include "report/analysis_records.h"
#include "report/chapters/chapters.h"
#include "report/chapters/logging/logging_parts.h"
#include "report/histograms.h"

namespace tarv {

void WriteLoggingChapter(ReportContext& ctx) {
  WriteLoggingPeriodAndGaps(ctx);
  WriteLoggingClock(ctx);
  WriteLoggingFields(ctx);
  WriteLoggingSchemaChanges(ctx);
  WriteLoggingBadLines(ctx);
  WriteLoggingVolume(ctx);
  WriteLoggingTimezoneRollover(ctx);
}

void WriteLoggingBadLines(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "badLines", {}, "partial")) return;
  const Analysis& a = *ctx.analysis;
  JsonWriter& w = ctx.writer;
  w.Key("lines").UInt64(a.badLines).KeyDouble("share", Ratio(a.badLines, a.lines), 6);
  // Only counts are kept, not where in the files the bad lines stood.
  w.Key("notes").BeginArray(true).String("positionsNotTracked").EndArray().EndObject();
}

void WriteLoggingTimezoneRollover(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "timezoneRollover", {}, "ok")) return;
  const LogNaming& naming = ctx.logNaming;
  JsonWriter& w = ctx.writer;
  w.KeyCString("timestamps", "utc").KeyCString("pattern", naming.pattern);
  w.KeyCString("rollover", naming.rollover).KeyCString("encoding", naming.encoding);
  w.Key("datesInFile").UInt64(ctx.days.size());
  // A daily file that IIS rolled at local midnight holds lines of two UTC
  // dates.
  w.KeyBool("localTimeRolloverLikely", std::strcmp(naming.rollover, "daily") == 0 && ctx.days.size() == 2);
  w.EndObject();
}

}  // namespace tarv
