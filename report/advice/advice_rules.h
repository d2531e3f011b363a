#pragma once

// The findings of a report: every advice rule evaluated once over the
// prepared context, the change rules of the period comparison after them, and
// the list sorted most severe first.

#include "report/context.h"

namespace tarv {

// Fills ctx.advice (and the time-hog share and count the performance chapter
// reads); called once per build after PrepareReportContext.
void ComputeAdvice(ReportContext& ctx);

}  // namespace tarv
