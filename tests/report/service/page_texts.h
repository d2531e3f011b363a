#pragma once

// The English texts as the program loads them from its built-in page.

#include "core/json.h"
#include "report/service/report_page.h"
#include "report/texts/english_texts.h"

namespace tarv::test {

inline const JsonValue& PageTexts() {
  static const JsonValue texts = [] {
    JsonValue table;
    LoadEnglishTexts(table, BuiltInReportPage());
    return table;
  }();
  return texts;
}

}  // namespace tarv::test
