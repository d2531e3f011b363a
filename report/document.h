#pragma once

// The report document: header, the eleven chapters, the advice list, the
// skipped list, "linesOnAgent" and "lineSchemas", written by
// WriteReportDocument (declared with the report context).

#include "report/context.h"

namespace tarv {

// "schemaVersion" to "summary"; sets the writer's masking from the options
// first, so every masked key of the document is masked.
void WriteReportHeader(ReportContext& ctx, const ReportOutput& out);

// The "advice" member: every finding in list order as one compact object.
void WriteAdvice(ReportContext& ctx);

}  // namespace tarv
