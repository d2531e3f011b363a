/*
 * Puts the advice already held in the report context in order.
 */
#include "report/advice_rules.h"

namespace tarv {

void ComputeAdvice(ReportContext& ctx) { SortAdvice(ctx.advice); }

}  // namespace tarv
