/*
 * An empty traffic chapter: it ignores the context and writes nothing.
 */
#include "report/chapters/chapters.h"

namespace tarv {

void WriteTrafficChapter(ReportContext&) {}

}  // namespace tarv
