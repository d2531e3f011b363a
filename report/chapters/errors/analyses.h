#pragma once

// The analyses of the errors chapter, each writing its member of the
// chapter's "analyses" object (computed or skipped), in the order the chapter
// writes them; the last two read the HTTP.sys error logs.

#include "report/context.h"

namespace tarv::errors {

void WriteOverTime(ReportContext& ctx);
void WriteStatusCodes(ReportContext& ctx);
void WriteWin32(ReportContext& ctx);
void WritePerUrl(ReportContext& ctx);
void WriteBrokenLinks(ReportContext& ctx);
void WriteConcentration(ReportContext& ctx);

}  // namespace tarv::errors

namespace tarv {

// What HTTP.sys refused, dropped or timed out before a site saw it; skipped
// with "needsHttperr" when no HTTP.sys error log gave lines.
void WriteHttpSysRejections(ReportContext& ctx);
void WriteDroppedConnections(ReportContext& ctx);

}  // namespace tarv
