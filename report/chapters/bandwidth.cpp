#include "report/chapters/chapters.h"

namespace tarv {

void WriteBandwidthChapter(ReportContext&) {}

}  // namespace tarv
