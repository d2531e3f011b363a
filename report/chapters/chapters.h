#pragma once

// The eleven chapter writers of the report document, in chapter order. Each
// writes the members of its chapter's "analyses" object into the open object.

#include "report/context.h"

namespace tarv {

void WriteInventoryChapter(ReportContext& ctx);
void WriteOverviewChapter(ReportContext& ctx);
void WriteTrafficChapter(ReportContext& ctx);
void WritePerformanceChapter(ReportContext& ctx);
void WriteErrorsChapter(ReportContext& ctx);
void WriteClientsChapter(ReportContext& ctx);
void WriteApplicationsChapter(ReportContext& ctx);
void WriteOriginChapter(ReportContext& ctx);
void WriteBandwidthChapter(ReportContext& ctx);
void WriteSecurityChapter(ReportContext& ctx);
void WriteLoggingChapter(ReportContext& ctx);

}  // namespace tarv
