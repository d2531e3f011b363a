/*
 * Defines the security chapter with an empty body that writes nothing.
 */
#include "report/chapters/chapters.h"

namespace tarv {

void WriteSecurityChapter(ReportContext&) {}

}  // namespace tarv
