// A report context prepared from an analysis of arbitrary records (client,
// agent, referrer, host and node texts, dates, statuses and times from the
// input), split over files so that nodes join into machines, with a declared
// format from the input; on some inputs part of the records form a previous
// period instead. Preparation, the row and sample writers and the period
// comparison must stay inside their buffers whatever the analyses hold.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/samples.h"
#include "core/hash.h"
#include "fuzz/fuzz_input.h"
#include "logs/formats/w3c_fields.h"
#include "report/analysis_records.h"
#include "report/context.h"
#include "report/period/period_compare.h"
#include "report/sample_lines.h"

namespace {

using tarv::fuzz::TakeText;
using tarv::fuzz::TakeU32;

// Mostly valid dates, spread over more than 400 days now and then, so that
// both timeline layouts are reached.
tarv::LogRecord MakeRecord(std::string_view& in) {
  tarv::LogRecord r;
  uint32_t a = TakeU32(in), b = TakeU32(in), c = TakeU32(in);
  static const int32_t kDates[] = {20260101, 20260102, 20260105, 20240229, 20231231};
  r.date = kDates[a % 5];
  r.time = static_cast<int32_t>(b % 86400);
  r.status = static_cast<int32_t>(c % 1000);
  r.win32Status = (c & 0x10000) ? 64 : -1;
  r.method = static_cast<int32_t>(c >> 20 & 7);
  r.hasTimeTaken = a >> 8 & 1;
  r.timeTaken = uint64_t{b} * ((a >> 9 & 7) + 1);
  r.hasBytesSent = a >> 12 & 1;
  r.bytesSent = c;
  tarv::Slice* texts[] = {&r.uriStem, &r.clientIp, &r.userAgent,    &r.referer,
                          &r.host,    &r.serverIp, &r.computerName, &r.line};
  for (tarv::Slice* t : texts) *t = TakeText(in);
  r.fieldMask = (a >> 16) | (1u << tarv::kFieldDate) | (1u << tarv::kFieldTime) | (1u << tarv::kFieldStatus);
  if (r.hasTimeTaken) r.fieldMask |= 1u << tarv::kFieldTimeTaken;
  r.client = r.clientIp;
  r.clientHash = r.client.empty() ? 0 : tarv::HashBytes(r.client.view());
  r.lineNumber = a;
  r.offset = b;
  r.schemaId = c & 1;
  return r;
}

void WriteRows(tarv::ReportContext& ctx) {
  tarv::JsonWriter& w = ctx.writer;
  w.BeginObject(false);
  if (tarv::BeginAnalysis(ctx, "rows", {tarv::kFieldTimeTaken}, "ok")) {
    w.Key("nodes").BeginArray(false);
    for (const tarv::NodeGroup& g : ctx.nodes) tarv::WriteGroupItem(ctx, g.name, g.stats, ctx.validLines);
    w.EndArray();
    for (const auto& entry : ctx.analysis->endpoints) {
      w.Key("endpoint").BeginObject(true);
      tarv::WriteEndpointHead(ctx, entry.key, entry.payload);
      w.EndObject();
      tarv::WriteSampleLinesOf(ctx, tarv::kSampleEndpoint5xx, entry.hash);
    }
    w.EndObject();
  }
  tarv::WriteLineSchemas(ctx);
  w.EndObject();
}

// The analyses the period comparison writes, under the chapters it knows;
// without a previous period they are written as skipped.
void WriteComparisons(tarv::ReportContext& ctx) {
  static constexpr struct {
    const char* chapter;
    const char* analysis;
  } kCompared[] = {{"overview", "previousPeriod"},
                   {"performance", "regressions"},
                   {"errors", "newErrors"},
                   {"applications", "newEndpoints"},
                   {"applications", "unusedEndpoints"}};
  for (const auto& c : kCompared) {
    ctx.currentChapter = c.chapter;
    tarv::SkipOrCompareAnalysis(ctx, c.analysis, "needsTwoPeriods", {});
  }
  tarv::SkipOrChangeAnalysis(ctx, "whatChanged", "needsTwoPeriods");
  tarv::SkipOrChangeAnalysis(ctx, "newVsReturning", "needsTwoPeriods");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  static const std::vector<std::string> columns = {"date", "time", "c-ip", "cs-uri-stem"};
  tarv::ScanStats scan;
  tarv::FieldsSection section;
  section.format = tarv::ParseFieldsDirective(std::string("#Fields: ") + std::string(TakeText(in).view()));
  scan.sections.push_back(section);

  auto total = std::make_unique<tarv::Analysis>();
  auto file = std::make_unique<tarv::Analysis>();
  auto previous = std::make_unique<tarv::Analysis>();
  file->keepLineText = 1;
  const bool withPrevious = size & 4;
  int n = 0;
  while (!in.empty() && n < 48) {
    tarv::LogRecord r = MakeRecord(in);
    r.columns = &columns;
    ++n;
    // Now and then a record comes often enough for an endpoint's timing to
    // be compared.
    const int times = (r.lineNumber >> 13 & 7) == 7 ? 120 : 1;
    if (withPrevious && (r.lineNumber & 0x80)) {
      for (int i = 0; i < times; ++i) tarv::AddRecord(*previous, r);
      continue;
    }
    for (int i = 0; i < times; ++i) tarv::AddRecord(*file, r);
    // Every few records a file ends.
    if (n % 5 == 0) {
      tarv::NoteFileNodes(*file);
      tarv::MergeAnalysis(*total, *file);
      file = std::make_unique<tarv::Analysis>();
      file->keepLineText = 1;
    }
  }
  tarv::NoteFileNodes(*file);
  tarv::MergeAnalysis(*total, *file);
  tarv::FinishAnalysis(*total);
  tarv::FinishAnalysis(*previous);

  tarv::ReportInput input;
  input.analysis = total.get();
  input.scan = &scan;
  input.firstSourceName = "u_ex260101.log";
  if (withPrevious) input.previousAnalysis = previous.get();
  tarv::ReportOptions options;
  options.masked = size & 1;
  tarv::ReportContext ctx(input, options);
  tarv::PrepareReportContext(ctx);
  ctx.linesOnAgent = size & 2;
  tarv::WriteChapter(ctx, "traffic", 2, WriteRows);
  tarv::WriteLinesOnAgent(ctx);
  ctx.writer = tarv::JsonWriter{};
  ctx.writer.BeginObject(false);
  WriteComparisons(ctx);
  ctx.writer.EndObject();
  tarv::EmitChangeAdvice(ctx);
  return 0;
}
