// Explains the input as a code (its first line is the kind), and reads the
// same bytes as a page holding an English texts table.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/texts/english_texts.h"
#include "report/texts/explain.h"

namespace {

// Explains the input against a small fixed table and aborts when the result does not fit the
// returned verdict, then loads the raw input as a table of its own and fills every template found
// in it. The fixed table is built on the first call and shared by all later runs, so it has to
// stay unchanged.
const tarv::JsonValue& Texts() {
  static const tarv::JsonValue texts = [] {
    tarv::JsonValue table;
    tarv::LoadEnglishTexts(table,
                           "T.en = {\n\"x.status.404\": \"Not found\", \"x.sub.404.13\": \"Too large\",\n"
                           "\"x.sub.404.13.do\": \"Raise it\", \"x.class.5\": \"5xx\", \"x.win32.5\": \"Denied\",\n"
                           "\"x.win32.64\": \"Gone\", \"httperr.QueueFull\": \"503: full\",\n"
                           "\"e.category.serviceUnavailable\": \"service unavailable (503)\"\n};");
    return table;
  }();
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  // Without a newline the kind is empty and the whole input is the code. "status\n404" gives kind
  // "status" and code "404".
  const std::string_view kind = newline == std::string_view::npos ? "" : input.substr(0, newline);
  const std::string_view code = newline == std::string_view::npos ? input : input.substr(newline + 1);

  tarv::JsonValue explanation;
  std::string error;
  if (tarv::ExplainCode(code, kind, Texts(), explanation, error)) {
    const tarv::JsonValue* matches = explanation.Find("matches");
    // A hint must be there exactly when the list of matches is empty; having both or neither
    // aborts.
    if (matches == nullptr || (matches->items.empty() != (explanation.Find("hint") != nullptr))) std::abort();
    tarv::WriteExplainText(explanation);
  } else if (error.empty() || explanation.kind != tarv::JsonKind::Null) {
    // A refusal has to say why and must leave the explanation untouched as Null.
    std::abort();
  }

  tarv::JsonValue table;
  tarv::LoadEnglishTexts(table, input);
  const tarv::JsonValue values = Texts();
  for (const tarv::JsonMember& member : table.members) tarv::FillTemplate(table, member.key, &values);
  return 0;
}
