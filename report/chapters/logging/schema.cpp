#include <string>

#include "logs/formats/w3c_fields.h"
#include "report/analysis_records.h"
#include "report/chapters/logging/logging_parts.h"
#include "report/field_terms.h"
#include "scan/stored_lines.h"
#include "scan/summary_sources.h"

namespace tarv {
namespace {

// The fields IIS logs unless told otherwise, and the ones it offers beside
// them, in the order the report lists them.
constexpr FieldId kDefaultFields[] = {kFieldServerIp, kFieldMethod,    kFieldUriStem,     kFieldUriQuery,
                                      kFieldPort,     kFieldUserName,  kFieldClientIp,    kFieldUserAgent,
                                      kFieldReferer,  kFieldSubstatus, kFieldWin32Status, kFieldTimeTaken};
constexpr FieldId kOptionalFields[] = {kFieldSiteName,        kFieldComputerName, kFieldHost,
                                       kFieldProtocolVersion, kFieldBytesSent,    kFieldBytesReceived,
                                       kFieldForwardedFor};
constexpr FieldId kAllOptional[] = {kFieldSiteName,     kFieldComputerName, kFieldServerIp,      kFieldMethod,
                                    kFieldUriStem,      kFieldUriQuery,     kFieldPort,          kFieldUserName,
                                    kFieldClientIp,     kFieldHost,         kFieldProtocolVersion, kFieldUserAgent,
                                    kFieldReferer,      kFieldBytesSent,    kFieldBytesReceived, kFieldTimeTaken,
                                    kFieldForwardedFor};

template <size_t N>
void WriteUndeclared(ReportContext& ctx, const char* key, const FieldId (&fields)[N]) {
  JsonWriter& w = ctx.writer;
  w.Key(key).BeginArray(true);
  for (FieldId field : fields) {
    if (ctx.fieldDeclared[field]) continue;
    const std::string term = FieldTerm(ctx, field);
    if (!term.empty()) w.String(term);
  }
  w.EndArray();
}

// The file a field section was met in: its own label, else, among several
// files, the file's name (a zip entry's ArchiveEntryLabel, the log a
// summary records); empty when it cannot be told.
std::string SectionFile(const ReportContext& ctx, const FieldsSection& section) {
  if (!section.label.empty()) return section.label;
  const SourceSet* set = ctx.input->sources;
  if (set == nullptr || set->files.size() <= 1 || section.fileIndex >= set->files.size()) return {};
  const SourceFile& file = set->files[section.fileIndex];
  if (file.isSummary && !file.fileName.empty()) return file.fileName;
  if (!file.zipPath.empty() && !file.entryName.empty()) return ArchiveEntryLabel(file);
  return SourceLabel(file.path);
}

}  // namespace

void WriteLoggingFields(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "fields", {}, "ok")) return;
  ctx.writer.KeyCString("see", "inventory.fields");
  // The default set is IIS's: the formats of nginx and Apache have none, so
  // every field they lack is optional.
  if (NamesFieldsInServerTerms(ctx)) {
    WriteUndeclared(ctx, "missingOptional", kAllOptional);
  } else {
    WriteUndeclared(ctx, "missingDefault", kDefaultFields);
    WriteUndeclared(ctx, "missingOptional", kOptionalFields);
  }
  ctx.writer.EndObject();
}

void WriteLoggingSchemaChanges(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "schemaChanges", {}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.Key("fieldsDirectives").UInt64(ctx.analysis->fieldsDirectives).Key("items").BeginArray(false);
  const FieldsSection* written = nullptr;
  if (ctx.scan != nullptr) {
    for (const FieldsSection& section : ctx.scan->sections) {
      if (written != nullptr && written->format->columnNames == section.format->columnNames) continue;
      written = &section;
      w.BeginObject(true);
      const std::string file = SectionFile(ctx, section);
      if (!file.empty()) w.KeyString("file", file);
      w.Key("offsetBytes").UInt64(section.offset).Key("columns").BeginArray(true);
      for (const std::string& column : section.format->columnNames) w.String(column);
      w.EndArray().EndObject();
    }
  }
  w.EndArray().EndObject();
}

}  // namespace tarv
