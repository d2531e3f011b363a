/*
 * Writes the raw log lines kept as samples into the open analysis record, masked and thinned to a
 * few. Each call also leaves traces in the context: the schema ids of the lines written and, with
 * linesOnAgent set, the analysis name. WriteLinesOnAgent and WriteLineSchemas turn these into
 * document members, so they must run after the last sample lines are written.
 */
#include "report/sample_lines.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "analysis/samples.h"
#include "logs/lines/line_mask.h"
#include "scan/stored_lines.h"

namespace tarv {
namespace {

// Sixteen hex digits, zero-padded, so 255 becomes "00000000000000ff". Lines and the schema member
// both use this form, which lets a reader match them.
std::string SchemaText(uint64_t schemaId) {
  char text[24];
  int n = std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(schemaId));
  return std::string(text, static_cast<size_t>(n));
}

// The fallback is static so that the returned reference stays valid when the schema is unknown.
const std::vector<std::string>& ColumnsOf(const Analysis& a, uint64_t schemaId) {
  static const std::vector<std::string> kNone;
  auto it = a.lineSchemas.find(schemaId);
  return it == a.lineSchemas.end() ? kNone : it->second;
}

bool SameLine(const StoredLine* a, const StoredLine* b) {
  return a->sourceIndex == b->sourceIndex && a->lineNumber == b->lineNumber;
}

}  // namespace

void WriteSampleLines(ReportContext& ctx, uint64_t kind, const std::vector<uint64_t>& ids) {
  // Noted before any lookup, so the analysis is listed even when no line is found for it, and once
  // however often it writes.
  if (ctx.linesOnAgent && !ctx.currentAnalysis.empty() &&
      std::find(ctx.analysesWithLinesOnAgent.begin(), ctx.analysesWithLinesOnAgent.end(),
                ctx.currentAnalysis) == ctx.analysesWithLinesOnAgent.end()) {
    ctx.analysesWithLinesOnAgent.push_back(ctx.currentAnalysis);
  }

  uint64_t seen = 0;
  std::vector<const StoredLine*> lines;
  for (uint64_t id : ids) {
    const LineSamples* entry = FindSamples(*ctx.analysis, SampleKey(static_cast<uint32_t>(kind), id));
    if (entry == nullptr) continue;
    // Adds up the entries' own counts, so "linesSeen" can far exceed the lines written.
    seen += entry->count;
    for (uint8_t i = 0; i < entry->firstCount && i < kSampleLines; ++i) lines.push_back(&entry->first[i]);
    for (uint8_t i = 0; i < entry->lastCount && i < kSampleLines; ++i) lines.push_back(&entry->last[i]);
  }
  if (lines.empty()) return;

  SortStoredLines(lines);
  // std::unique drops only neighbours, so the sort has to come first.
  lines.erase(std::unique(lines.begin(), lines.end(), SameLine), lines.end());
  if (lines.size() > kSampleLinesWritten) {
    // Cuts out the middle: of 10 lines with a limit of 6, indexes 3 to 6 go and the first three
    // and last three stay.
    lines.erase(lines.begin() + kSampleLinesWritten / 2, lines.end() - kSampleLinesWritten / 2);
  }

  JsonWriter& w = ctx.writer;
  w.Key("linesSeen").UInt64(seen).Key("lines").BeginArray(false);
  const SourceSet* sources = ctx.input->sources;
  for (const StoredLine* line : lines) {
    std::string text = StoredLineText(*ctx.analysis, sources, *line);
    // A line whose text comes back empty is left out along with its schema id, so the array may
    // end up short or empty.
    if (text.empty()) continue;
    text = MaskLineFields(text, ColumnsOf(*ctx.analysis, line->schemaId), ctx.options->masked);
    w.BeginObject(true).KeyString("file", DisplayFileName(sources, line->sourceIndex));
    w.Key("line").UInt64(line->lineNumber).KeyString("schema", SchemaText(line->schemaId));
    w.KeyString("text", text).EndObject();
    ctx.lineSchemaIds.push_back(line->schemaId);
  }
  w.EndArray();
}

void WriteSampleLinesOf(ReportContext& ctx, uint64_t kind, uint64_t id) {
  WriteSampleLines(ctx, kind, std::vector<uint64_t>{id});
}

void WriteLinesOnAgent(ReportContext& ctx) {
  if (!ctx.linesOnAgent) return;
  JsonWriter& w = ctx.writer;
  w.Key("linesOnAgent").BeginArray(true);
  for (const std::string& name : ctx.analysesWithLinesOnAgent) w.String(name);
  w.EndArray();
}

void WriteLineSchemas(ReportContext& ctx) {
  std::vector<uint64_t>& ids = ctx.lineSchemaIds;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  JsonWriter& w = ctx.writer;
  w.Key("lineSchemas").BeginObject(false);
  for (uint64_t id : ids) {
    auto it = ctx.analysis->lineSchemas.find(id);
    // An id without known columns is skipped, so a written line can name a schema that has no
    // entry here.
    if (it == ctx.analysis->lineSchemas.end()) continue;
    w.Key(SchemaText(id)).BeginArray(true);
    for (const std::string& column : it->second) w.String(column);
    w.EndArray();
  }
  w.EndObject();
}

}  // namespace tarv
