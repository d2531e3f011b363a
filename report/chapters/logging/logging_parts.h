#pragma once

// The analyses of the logging chapter, in the order the chapter writes
// them: the period and its holes, the clocks, the fields and their layout
// changes, the lines that were not valid, the volume, and the naming and
// rollover of the files.

#include "report/context.h"

namespace tarv {

// "periodAndGaps" and "volume" (with "retention").
void WriteLoggingPeriodAndGaps(ReportContext& ctx);
void WriteLoggingVolume(ReportContext& ctx);

// "clock".
void WriteLoggingClock(ReportContext& ctx);

// "fields" and "schemaChanges".
void WriteLoggingFields(ReportContext& ctx);
void WriteLoggingSchemaChanges(ReportContext& ctx);

// "badLines" and "timezoneRollover".
void WriteLoggingBadLines(ReportContext& ctx);
void WriteLoggingTimezoneRollover(ReportContext& ctx);

}  // namespace tarv
