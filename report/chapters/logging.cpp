/*
 * Supplies a chapter writer with an empty body, which writes nothing.
 */
#include "report/chapters/chapters.h"

namespace tarv {

void WriteLoggingChapter(ReportContext&) {}

}  // namespace tarv
