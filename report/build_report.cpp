#include "report/context.h"

namespace tarv {

void BuildReportJson(ReportOutput& out, const ReportInput& input, const ReportOptions& options) {
  ReportContext ctx(input, options);
  WriteReportDocument(ctx, out);
}

}  // namespace tarv
