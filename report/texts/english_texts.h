#pragma once

// The English sentences of the report: the page's "T.en" table cut out of the
// page text, and the filling of its "{name}" placeholders from a report's
// values. A missing text is never an error: it comes back empty.

#include <string>
#include <string_view>

#include "core/json.h"

namespace tarv {

// Fills `table` (passed Null) from the page's "T.en = {" block up to the
// first line "};". A page without the block leaves it Null; a block that
// stops parsing keeps the members read before the fault.
void LoadEnglishTexts(JsonValue& table, std::string_view page);

// The same for the table of another of the page's languages ("nl", "fr", ...).
void LoadTexts(JsonValue& table, std::string_view page, std::string_view language);

// One parameter value as shown in a text: shares as percentages, "...ms"
// keys with " ms", other numbers and strings as written, the rest as JSON.
std::string FormatValue(std::string_view key, const JsonValue& value);

// The text of `key` with the parameters' placeholders filled ("" when the key
// has no text); unfilled when parameters is null.
std::string FillTemplate(const JsonValue& table, std::string_view key, const JsonValue* parameters);

// A copy of an advice item with its English "title", "body" and "do", each
// count in them in the form it takes (the singular where it counts one).
JsonValue RenderAdvice(const JsonValue& table, const JsonValue& item);

// A copy of the report with every advice item rendered.
JsonValue RenderAllAdvice(const JsonValue& table, const JsonValue& report);

}  // namespace tarv
