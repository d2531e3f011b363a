/*
 * Supplies the chapter's entry point with an empty body, writing nothing.
 */
#include "report/chapters/chapters.h"

namespace tarv {

void WriteClientsChapter(ReportContext&) {}

}  // namespace tarv
