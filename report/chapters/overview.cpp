/*
 * Defines the overview chapter's writer as a no-op that writes nothing.
 */
#include "report/chapters/chapters.h"

namespace tarv {

void WriteOverviewChapter(ReportContext&) {}

}  // namespace tarv
