#include "report/chapters/chapters.h"

namespace tarv {

void WritePerformanceChapter(ReportContext&) {}

}  // namespace tarv
