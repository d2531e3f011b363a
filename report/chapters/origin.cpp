/*
 * Defines the origin chapter's writer as a no-op that writes nothing.
 */
#include "report/chapters/chapters.h"

namespace tarv {

void WriteOriginChapter(ReportContext&) {}

}  // namespace tarv
