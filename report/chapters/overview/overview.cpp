#include "report/analysis_records.h"
#include "report/chapters/chapters.h"
#include "report/chapters/overview/overview_parts.h"

namespace tarv {

namespace {

// An error budget is kept over four weeks at least.
constexpr uint64_t kErrorBudgetDays = 28;

}  // namespace

void WriteOverviewChapter(ReportContext& ctx) {
  WriteOverviewKeyNumbers(ctx);
  WriteOverviewFiveQuestions(ctx);
  WriteOverviewAvailability(ctx);
  WriteOverviewApdex(ctx);
  SkipOrCompareAnalysis(ctx, "errorBudget", "needsDays",
                        {{"minDays", kErrorBudgetDays}, {"haveDays", ctx.days.size()}});
  SkipOrCompareAnalysis(ctx, "previousPeriod", "needsTwoPeriods", {});
  WriteOverviewServerEvents(ctx);
}

}  // namespace tarv
