#pragma once

// The report as a short plain-English text for a console, a mail or a
// ticket: header, period, window, traffic, findings and each finding's title
// and action.

#include <string>

#include "core/json.h"
#include "report/report_parts.h"

namespace tarv {

// The stored text of a Number or String; "" for anything else and null.
std::string ScalarText(const JsonValue* value);

// "2026-03-01T08:15:59Z" as "2026-03-01 08:15"; a shorter String unchanged.
std::string ShortUtcTime(const JsonValue* value);

// A share as "%.2f%%"; 0.00% for anything but a Number.
std::string PercentText(const JsonValue* value);

// The chapters the text report reads.
ReportParts TextReportParts();

// The text report of a parsed report; never fails, ends with a line feed.
std::string WriteTextReport(const JsonValue& report, const JsonValue& texts);

}  // namespace tarv
