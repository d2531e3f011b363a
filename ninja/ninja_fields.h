#pragma once

// The values of the seven NinjaOne custom fields of each machine, made from
// one report of its summaries in the cluster store over the last hours.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/html_escape.h"
#include "core/json.h"
#include "report/report_parts.h"

namespace tarv {

// The longest HTML report a field takes.
inline constexpr size_t kNinjaReportBytes = 200000;

struct NinjaFields {
  std::string machine;
  uint64_t requests = 0;          // tarvRequests
  double serverErrorPercent = 0;  // tarvServerErrorPercent, 0 to 100
  int64_t p95Ms = 0;              // tarvP95Ms
  bool hasResponseTimes = false;  // the logs carry a time taken: p95Ms means something
  std::string summary;            // tarvSummary
  std::string findings;           // tarvFindings
  std::string sites;              // tarvSites
  std::string report;             // tarvReport, an HTML fragment
  // Summaries reaching beyond the window: their figures besides the time
  // series cover their whole file.
  uint64_t wholeFileSummaries = 0;
};

// One record per machine with a readable report of the window that starts
// `hours` before now, in ascending byte order of the machine names.
std::vector<NinjaFields> BuildNinjaFields(int32_t hours);

// The chapters NinjaFieldsOfReport reads.
ReportParts NinjaFieldsParts();

// The record of one machine from its parsed report; `texts` is the page's
// English text table.
NinjaFields NinjaFieldsOfReport(const std::string& machine, const std::vector<std::string>& sites,
                                const JsonValue& report, const JsonValue& texts);

std::string SummaryLine(const NinjaFields& fields, int32_t critical, int32_t warning, int32_t info);

// HtmlEscape of a String's text or a Number's text as written; "" otherwise.
std::string HtmlOf(const JsonValue* value);
// Appends a titled table whose cells are already HTML; nothing without rows.
void HtmlTable(std::string& out, std::string_view title, const std::vector<std::string>& headers,
               const std::vector<std::vector<std::string>>& rows);

}  // namespace tarv
