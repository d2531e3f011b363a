#include "report/chapters/chapters.h"

namespace tarv {

void WriteErrorsChapter(ReportContext&) {}

}  // namespace tarv
