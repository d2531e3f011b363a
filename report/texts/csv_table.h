#pragma once

// One table of a report as CSV for a spreadsheet: the advice with its English
// texts, the skipped analyses, an analysis, or an array of rows inside one.
// Nested objects become dotted columns; text cells are quoted and guarded
// against being read as formulas. Rows end with CR LF.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "report/report_parts.h"

namespace tarv {

struct CsvTableInfo {
  std::string name;  // what --table takes
  uint64_t rows = 0;
};

// A quoted cell; a text that a spreadsheet would take for a formula gets an
// apostrophe in front.
std::string CsvCell(std::string_view text);

// Appends the object's members as (column, final cell text) pairs; objects
// nest as dotted columns down to three levels below the row.
void FlattenJson(const JsonValue& object, const std::string& prefix,
                 std::vector<std::pair<std::string, std::string>>& pairs, int32_t depth);

// The tables the report holds, with their row counts.
std::vector<CsvTableInfo> ListTables(const JsonValue& report);

// The chapters the named table (empty: the advice) is read from: its own
// chapter, none for the advice, every one for the skipped list.
ReportParts CsvTableParts(std::string_view name);

// Writes the named table (empty: the advice) into output. False with the
// message in error when the name is no usable table; output then unchanged.
bool WriteCsvTable(const JsonValue& report, std::string_view name, const JsonValue& texts, std::string& output,
                   std::string& error, char separator);

bool UnknownTableError(std::string_view name, std::string& error);

}  // namespace tarv
