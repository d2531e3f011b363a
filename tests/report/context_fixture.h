#pragma once

// A report context over a small analysis built record by record.

#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "logs/formats/w3c_fields.h"
#include "report/context.h"
#include "tests/analysis/record_builder.h"

namespace tarv::test {

// An analysis and the store its records were made from.
struct Records {
  Analysis analysis;
  RecordStore store;

  void Add(const RecordFields& wanted, int times = 1) {
    for (int i = 0; i < times; ++i) AddRecord(analysis, store.Make(wanted));
  }
  // Flushes the field presence: the report reads a finished analysis.
  const Analysis& Finished() {
    FinishAnalysis(analysis);
    return analysis;
  }
};

// A context over an analysis, prepared unless asked not to.
struct Prepared {
  explicit Prepared(const Analysis& a, const ScanStats* scan = nullptr, const SourceSet* sources = nullptr,
                    std::string firstSourceName = {}, bool prepare = true)
      : input(MakeInput(a, scan, sources, std::move(firstSourceName))), ctx(input, options) {
    if (prepare) PrepareReportContext(ctx);
  }

  static ReportInput MakeInput(const Analysis& a, const ScanStats* scan, const SourceSet* sources,
                               std::string firstSourceName) {
    ReportInput in;
    in.analysis = &a;
    in.scan = scan;
    in.sources = sources;
    in.firstSourceName = std::move(firstSourceName);
    return in;
  }

  ReportOptions options;
  ReportInput input;
  ReportContext ctx;
};

// A W3C format with the given column names, mapped as a "#Fields:" line maps
// them.
inline LineFormat FormatOf(const std::vector<std::string>& columns) {
  std::string line = "#Fields:";
  for (const std::string& column : columns) line += " " + column;
  return ParseFieldsDirective(line);
}

// The text written inside a compact object, so that expectations are one
// line each.
template <typename Write>
std::string Compact(ReportContext& ctx, Write&& write) {
  ctx.writer = JsonWriter{};
  ctx.writer.BeginObject(true);
  write(ctx);
  ctx.writer.EndObject();
  return ctx.writer.TakeText();
}

// "analysis:reason;" for every entry of the skipped list.
inline std::string SkippedList(const ReportContext& ctx) {
  std::string out;
  for (const SkippedAnalysis& s : ctx.skipped) out += s.analysis + ":" + s.reason + ";";
  return out;
}

}  // namespace tarv::test
