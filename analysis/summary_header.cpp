// The summary header: magic, version, the caller's texts and times, the scan
// counters and the field sections.

#include <cstring>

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
  if (reader.failed() || (header.version != kSummaryVersion && header.version != kPackedSummaryVersion &&
                            header.version != kFullWidthSummaryVersion &&
                            header.version != kDenseDaysSummaryVersion)) {
    error = "summaryVersion";
    return false;
  }
  header.machine = ReadSummaryString(reader);
  header.logPath = ReadSummaryString(reader);
  header.site = ReadSummaryString(reader);
  header.fileName = ReadSummaryString(reader);
  header.since = reader.I64();
  header.until = reader.I64();
  header.madeAt = reader.I64();

  counters.bytes += reader.U64();
  counters.bytesRead += reader.U64();
  counters.unpackedBytes += reader.U64();

  uint32_t sections = reader.U32();
  if (reader.CheckCount(sections, kMinSectionBytes)) {
    FormatPool formats;
    for (uint32_t i = 0; i < sections && !reader.failed(); ++i) {
      FieldsSection section;
      ReadSection(reader, formats, section);
      if (!reader.failed()) counters.sections.push_back(std::move(section));
    }
  }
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
    if (header.version >= kSummaryVersion) lines += summary_runs::ReadVarint(reader);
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
