/*
 * Builds the HTML pieces of the report: escaped cell texts from JSON values, and tables made of
 * such cells.
 */
#include "ninja/ninja_fields.h"

namespace tarv {

std::string HtmlOf(const JsonValue* value) {
  if (value == nullptr || (value->kind != JsonKind::String && value->kind != JsonKind::Number)) return "";
  return HtmlEscape(value->text);
}

void HtmlTable(std::string& out, std::string_view title, const std::vector<std::string>& headers,
               const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return;
  out += "<h3>" + HtmlEscape(title) + "</h3><table><tr>";
  for (const std::string& header : headers) out += "<th>" + HtmlEscape(header) + "</th>";
  out += "</tr>";
  for (const std::vector<std::string>& row : rows) {
    out += "<tr>";
    // Title and headers are escaped here, cells are not: they arrive escaped, and a second pass
    // would show their entities as text.
    for (const std::string& cell : row) out += "<td>" + cell + "</td>";
    out += "</tr>";
  }
  out += "</table>";
}

}  // namespace tarv
