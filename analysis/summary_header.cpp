// The summary header: magic, version, the caller's texts and times, the scan
// counters and the field sections.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "analysis/summary_columns.h"
#include "analysis/summary_file.h"
#include "analysis/summary_layout.h"
#include "analysis/summary_runs.h"

namespace tarv {
namespace {

using namespace summary_layout;

const char* KnownFormatName(std::string_view stored) {
  for (const char* name : kFormatNames) {
    if (stored == name) return name;
  }
  return kFormatNames[0];
}

// A u32-counted array that must hold exactly `expected` elements.
bool ExpectCount(SummaryReader& reader, uint32_t expected) {
  if (reader.U32() == expected) return !reader.failed();
  reader.MarkFailed();
  return false;
}

// Whether every field and column a format names lies where the parsers and
// the report look it up: a stored format is used to read lines again.
bool FitsTheTables(const LineFormat& format) {
  auto isField = [](int32_t field) { return field >= -1 && field < kFieldCount; };
  for (int8_t field : format.columnField) {
    if (!isField(field)) return false;
  }
  for (int32_t column : format.fieldColumn) {
    if (column < -1) return false;
  }
  for (const FormatStep& step : format.steps) {
    if (step.field != kStepEnd && !isField(step.field)) return false;
  }
  return format.lastColumn >= -1;
}

// Sections of equal formats share one copy, as they did when scanned.
void ReadSection(SummaryReader& reader, FormatPool& formats, FieldsSection& section) {
  LineFormat format;
  section.offset = reader.U64();
  section.label = ReadSummaryString(reader);
  if (!ExpectCount(reader, kColumnMapLength)) return;
  for (int8_t& field : format.columnField) field = static_cast<int8_t>(reader.U8());
  if (!ExpectCount(reader, kFieldMapLength)) return;
  for (int32_t& column : format.fieldColumn) column = static_cast<int32_t>(reader.U32());
  uint32_t names = reader.U32();
  if (!reader.CheckCount(names, 4)) return;
  format.columnNames.reserve(names);
  for (uint32_t i = 0; i < names && !reader.failed(); ++i)
    format.columnNames.push_back(ReadSummaryString(reader));
  format.lastColumn = static_cast<int32_t>(static_cast<uint32_t>(reader.U64()));
  format.schemaId = reader.U64();
  if (!ExpectCount(reader, kFlagCount)) return;
  auto flag = [&reader] { return static_cast<uint8_t>(reader.U8() != 0); };
  format.valid = flag();
  format.ncsa = flag();
  format.vhostFirst = flag();
  format.combined = flag();
  format.trailingTime = reader.U8();
  format.json = flag();
  format.custom = flag();
  format.name = KnownFormatName(reader.Bytes(reader.U32()));
  uint32_t steps = reader.U32();
  if (!reader.CheckCount(steps, 4 + 8)) return;
  format.steps.reserve(steps);
  for (uint32_t i = 0; i < steps && !reader.failed(); ++i) {
    FormatStep step;
    step.literal = ReadSummaryString(reader);
    step.field = static_cast<int32_t>(static_cast<uint32_t>(reader.U64()));
    format.steps.push_back(std::move(step));
  }
  section.fileIndex = 0;
  if (!reader.failed() && !FitsTheTables(format)) reader.MarkFailed();
  if (!reader.failed()) section.format = formats.Intern(format);
}

// A varint length and the bytes; empty, with the reader failed, when either
// is missing.
std::string ReadText(SummaryReader& reader) {
  const uint64_t length = summary_runs::ReadVarint(reader);
  return std::string(reader.Bytes(length));
}

// A signed number of a packed section, which must fit in 32 bits.
int32_t ReadSigned(SummaryReader& reader) {
  const int64_t value = summary_runs::Unzigzag(summary_runs::ReadVarint(reader));
  if (value < INT32_MIN || value > INT32_MAX) reader.MarkFailed();
  return reader.failed() ? 0 : static_cast<int32_t>(value);
}

// A column name as version 7 writes it: a known name's index, or the text;
// field gets the field the column is expected to map to.
std::string ReadColumnName(SummaryReader& reader, int32_t& field) {
  const uint64_t code = summary_runs::ReadVarint(reader);
  field = -1;
  if ((code & 1) == 0) return std::string(reader.Bytes(code >> 1));
  const std::string_view known = summary_columns::KnownColumnName(code >> 1);
  if (known.empty()) reader.MarkFailed();
  field = summary_columns::KnownColumnField(code >> 1);
  return std::string(known);
}

// Differences from what the names lead to expect, as packed runs of E;
// each value of the map must lie in [-1, limit).
template <typename E, typename Target, size_t N, typename Expected>
void ReadDifferences(SummaryReader& reader, Target (&map)[N], int64_t limit, Expected expected) {
  E differences[N] = {};
  summary_runs::ReadPackedRuns<E>(reader, N, [&differences](size_t i, E value) { differences[i] = value; });
  for (size_t i = 0; i < N && !reader.failed(); ++i) {
    int64_t value = 0;
    if (__builtin_add_overflow(int64_t{expected(i)}, int64_t{differences[i]}, &value) || value < -1 ||
        value >= limit) {
      reader.MarkFailed();
      return;
    }
    map[i] = static_cast<Target>(value);
  }
}

// A section as version 7 packs it (summary_write.cpp, summary_columns.h).
void ReadPackedSection(SummaryReader& reader, FormatPool& formats, FieldsSection& section) {
  LineFormat format;
  section.offset = summary_runs::ReadVarint(reader);
  section.label = ReadText(reader);
  const uint64_t names = summary_runs::ReadVarint(reader);
  if (!reader.CheckCount(names, 1)) return;
  format.columnNames.reserve(names);
  int32_t fields[kColumnMapLength];
  std::fill(std::begin(fields), std::end(fields), -1);
  for (uint64_t i = 0; i < names && !reader.failed(); ++i) {
    int32_t field = -1;
    format.columnNames.push_back(ReadColumnName(reader, field));
    if (i < kColumnMapLength) fields[i] = field;
  }
  ReadDifferences<int32_t>(reader, format.columnField, kFieldCount, [&fields](size_t c) { return fields[c]; });
  int32_t columns[kFieldMapLength];
  summary_columns::ExpectedColumns(format, columns);
  ReadDifferences<int64_t>(reader, format.fieldColumn, INT32_MAX, [&columns](size_t f) { return columns[f]; });
  format.lastColumn = ReadSigned(reader);
  const uint8_t bits = reader.U8();
  uint8_t* flags[] = {&format.valid, &format.ncsa, &format.vhostFirst, &format.combined, &format.json, &format.custom};
  if (bits >> std::size(flags) != 0) reader.MarkFailed();
  for (size_t i = 0; i < std::size(flags); ++i) *flags[i] = static_cast<uint8_t>((bits >> i) & 1);
  format.trailingTime = reader.U8();
  const uint64_t name = summary_runs::ReadVarint(reader);
  format.name = kFormatNames[name < std::size(kFormatNames) ? name : 0];
  const uint64_t schemaRule = summary_runs::ReadVarint(reader);
  format.schemaId =
      schemaRule == summary_columns::kStoredSchema ? reader.U64() : summary_columns::SchemaOf(schemaRule, format, format.name);
  if (schemaRule > summary_columns::kNamedSchema) reader.MarkFailed();
  const uint64_t steps = summary_runs::ReadVarint(reader);
  if (!reader.CheckCount(steps, 2)) return;
  format.steps.reserve(steps);
  for (uint64_t i = 0; i < steps && !reader.failed(); ++i) {
    FormatStep step;
    step.literal = ReadText(reader);
    step.field = ReadSigned(reader);
    format.steps.push_back(std::move(step));
  }
  section.fileIndex = 0;
  if (!reader.failed() && !FitsTheTables(format)) reader.MarkFailed();
  if (!reader.failed()) section.format = formats.Intern(format);
}

// The file's name as version 7 writes it: the last bytes of its path, or its
// text.
std::string ReadFileName(SummaryReader& reader, std::string_view logPath) {
  const uint64_t code = summary_runs::ReadVarint(reader);
  const uint64_t length = code >> 1;
  if ((code & 1) == 0) return std::string(reader.Bytes(length));
  if (length > logPath.size()) {
    reader.MarkFailed();
    return {};
  }
  return std::string(logPath.substr(logPath.size() - length));
}

// Version 7 packs the header's texts, times, counters and sections; the
// versions before wrote them at fixed widths.
void ReadHeaderFields(SummaryReader& reader, ScanStats& counters, SummaryHeader& header) {
  const bool packed = header.version >= kPackedHeaderSummaryVersion;
  auto text = [&reader, packed] { return packed ? ReadText(reader) : ReadSummaryString(reader); };
  auto time = [&reader, packed] { return packed ? summary_runs::Unzigzag(summary_runs::ReadVarint(reader)) : reader.I64(); };
  auto count = [&reader, packed] { return packed ? summary_runs::ReadVarint(reader) : reader.U64(); };
  header.machine = text();
  header.logPath = text();
  header.site = text();
  header.fileName = packed ? ReadFileName(reader, header.logPath) : ReadSummaryString(reader);
  header.since = time();
  header.until = time();
  header.madeAt = time();
  const uint64_t bytes = count();
  counters.bytes += bytes;
  // Version 7 writes the bytes read and unpacked as their differences from
  // the file's bytes; sums wrap as ever.
  auto beside = [&reader, packed, bytes] {
    return packed ? bytes + static_cast<uint64_t>(summary_runs::Unzigzag(summary_runs::ReadVarint(reader)))
                  : reader.U64();
  };
  counters.bytesRead += beside();
  counters.unpackedBytes += beside();

  const uint64_t sections = packed ? summary_runs::ReadVarint(reader) : reader.U32();
  if (!reader.CheckCount(sections, packed ? kMinPackedSectionBytes : kMinSectionBytes)) return;
  FormatPool formats;
  for (uint64_t i = 0; i < sections && !reader.failed(); ++i) {
    FieldsSection section;
    if (packed) {
      ReadPackedSection(reader, formats, section);
    } else {
      ReadSection(reader, formats, section);
    }
    if (!reader.failed()) counters.sections.push_back(std::move(section));
  }
}

}  // namespace

std::string ReadSummaryString(SummaryReader& reader) {
  uint32_t length = reader.U32();
  return std::string(reader.Bytes(length));
}

bool ReadSummaryHeader(SummaryReader& reader, ScanStats& counters, SummaryHeader& header,
                       std::string& error) {
  if (reader.Bytes(kSummaryMagic.size()) != kSummaryMagic || reader.failed()) {
    error = "summaryInvalid";
    return false;
  }
  header.version = reader.U32();
  if (reader.failed() || (header.version != kSummaryVersion && header.version != kPackedHeaderSummaryVersion &&
                            header.version != kPackedSummaryVersion && header.version != kFullWidthSummaryVersion &&
                            header.version != kDenseDaysSummaryVersion)) {
    error = "summaryVersion";
    return false;
  }
  ReadHeaderFields(reader, counters, header);
  if (reader.failed()) {
    error = "summaryInvalid";
    return false;
  }
  return true;
}

bool PeekSummaryHeader(std::string_view bytes, SummaryHeader& header, uint64_t& lines, std::string& error) {
  SummaryReader reader(bytes);
  ScanStats scratch;
  lines = 0;
  if (!ReadSummaryHeader(reader, scratch, header, error)) return false;
  // The counters are varints from version 6 on.
  // The first counter is the records outside the window.
  if (header.version >= summary_runs::kPackedRunsVersion) {
    summary_runs::ReadVarint(reader);
    lines = summary_runs::ReadVarint(reader);
    // From version 7 the error log's lines follow: a summary of an error
    // log lists them as its lines.
    if (header.version >= kPackedHeaderSummaryVersion) lines += summary_runs::ReadVarint(reader);
  } else {
    reader.U64();
    lines = reader.U64();
  }
  if (reader.failed()) {
    lines = 0;
    error = "summaryInvalid";
    return false;
  }
  return true;
}

}  // namespace tarv
