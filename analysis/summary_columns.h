#pragma once

// How version 7 of the summary writes a field section's columns: a column
// name the parsers know as its index in a fixed list, any other name as its
// text; the column map as its differences from the field each known name
// usually maps to, the field map as its differences from the column map, and
// the schema id as the rule that made it from the names. A section of a
// common format then costs a byte a column instead of its names' text and
// its maps at full width. The list is part of the layout: names may only be
// added at its end.

#include <cstdint>
#include <optional>
#include <string_view>

#include "logs/scan.h"

namespace tarv::summary_columns {

// The index of a known column name (compared byte for byte), if it is one.
std::optional<uint64_t> KnownColumn(std::string_view name);

// The known name of an index; empty when there is none.
std::string_view KnownColumnName(uint64_t index);

// The field a column of a known name usually maps to; -1 for none. A column
// of any other name is expected to map to none.
int32_t KnownColumnField(uint64_t index);

// The column each field is expected at: the first column the column map
// gives it, -1 when none does.
void ExpectedColumns(const LineFormat& format, int32_t (&columns)[kFieldCount]);

// How a section's schema id was made from its names and the format's name as
// the file stores it: kStoredSchema when by no rule (the id is then stored).
inline constexpr uint64_t kStoredSchema = 0;
inline constexpr uint64_t kDirectiveSchema = 1;  // the names as a "#Fields:" directive lists them
inline constexpr uint64_t kNamedSchema = 2;      // the format's name, then its names
uint64_t SchemaRule(const LineFormat& format, std::string_view formatName);
uint64_t SchemaOf(uint64_t rule, const LineFormat& format, std::string_view formatName);

}  // namespace tarv::summary_columns
