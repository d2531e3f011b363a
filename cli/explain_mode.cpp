/*
 * Explains one code as text or JSON on standard output. The options are checked first, then the
 * code is looked up with the English texts, and the exit code tells whether anything matched.
 */
#include <cstdio>
#include <string>

#include "cli/arg_error.h"
#include "cli/output.h"
#include "cli/text_modes.h"
#include "report/service/report_page.h"
#include "report/texts/english_texts.h"
#include "report/texts/explain.h"

namespace tarv {

int RunExplainMode(CommandLine& line) {
  // An empty code can get here through --kind given without --explain, hence the wording.
  if (line.explainCode.empty()) return ArgError("--kind belongs to", "--explain");
  if (line.server || line.service || line.mcp || line.showKey || !line.reportPaths.empty() ||
      !line.searchPaths.empty() || !line.comparePaths.empty() || !line.out.empty()) {
    return ArgError("--explain stands on its own, with --kind and --format", "--explain");
  }
  std::string format = line.format;
  // Only A to Z are lowered, so "JSON" is accepted as "json" whatever the locale.
  for (char& c : format) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (format.empty()) format = "text";
  if (format != "text" && format != "json") return ArgError("--explain takes --format text or json, not", format);

  JsonValue texts;
  LoadEnglishTexts(texts, LoadReportPage());
  JsonValue explanation;
  std::string error;
  if (!ExplainCode(line.explainCode, line.kind, texts, explanation, error)) return ArgError(error, line.explainCode);
  const std::string out = format == "json" ? JsonToText(explanation) + "\n" : WriteExplainText(explanation);
  if (!WriteReportOutput("", out, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const JsonValue* matches = explanation.Find("matches");
  // An explanation without matches is still printed, but ends with 1.
  return matches != nullptr && !matches->items.empty() ? 0 : 1;
}

}  // namespace tarv
