#include <limits>

#include "report/advice/advice.h"
#include "report/analysis_records.h"
#include "report/chapters/inventory/inventory_parts.h"
#include "report/histograms.h"
#include "scan/summary_sources.h"

namespace tarv {
namespace {

bool SameColumns(const FieldsSection& a, const FieldsSection& b) {
  return a.format->columnNames == b.format->columnNames;
}

}  // namespace

void WriteInventoryPeriod(ReportContext& ctx) {
  const MinuteTimeline& t = ctx.timeline;
  if (t.empty) {
    SkipOrCompareAnalysis(ctx, "period", "noValidLines", {});
    return;
  }
  if (!BeginAnalysis(ctx, "period", {}, "ok")) return;
  JsonWriter& w = ctx.writer;
  WriteMinuteTime(ctx, "from", TimelineMinute(t, t.firstActive));
  w.KeyString("to", FormatIsoTime(TimelineMinute(t, t.lastActive) * 60 + 59));
  w.Key("days").UInt64(ctx.days.size()).Key("minutesWithTraffic").UInt64(ctx.activeMinutes);
  w.KeyCString("timestamps", "utc").EndObject();
}

// A summary's minute series are cut at whole minutes: a window edge inside
// a minute takes in that whole minute of the summaries it cuts, which the
// report states with the edges so taken.
void WriteSummaryMinutes(ReportContext& ctx) {
  const int64_t from = ctx.options->from, to = ctx.options->to;
  const bool fromInside = from != std::numeric_limits<int64_t>::min() && from % 60 != 0;
  const bool toInside = to != std::numeric_limits<int64_t>::max() && (to + 1) % 60 != 0;
  if (!fromInside && !toInside) return;
  JsonWriter& w = ctx.writer;
  w.Key("summaryMinutes").BeginObject(true);
  if (fromInside) w.KeyString("from", FormatIsoTime(from - ((from % 60) + 60) % 60));
  if (toInside) w.KeyString("to", FormatIsoTime(to - ((to % 60) + 60) % 60 + 59));
  w.EndObject();
}

// The files whose whole lines the figures marked as covering whole files
// count: every summary merged, whether the window reached outside it ("cut")
// or not; the logs read directly gave only their lines inside the window.
void WriteWholeFiles(ReportContext& ctx) {
  JsonWriter& w = ctx.writer;
  w.Key("wholeFiles").BeginArray(false);
  for (const SourceFile& file : ctx.input->sources->files) {
    if (!file.isSummary || !file.readOk || file.outsideWindow || !file.error.empty()) continue;
    const std::string name = file.fileName.empty() ? SourceLabel(file.path) : file.fileName;
    w.BeginObject(true).KeyString("machine", file.machine).KeyString("file", name);
    w.KeyBool("cut", file.wholeFile != 0).EndObject();
  }
  w.EndArray();
}

void WriteInventoryLines(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "lines", {}, "ok")) return;
  const Analysis& a = *ctx.analysis;
  JsonWriter& w = ctx.writer;
  w.Key("total").UInt64(a.lines).Key("valid").UInt64(ctx.validLines).Key("bad").UInt64(a.badLines);
  w.KeyDouble("badShare", Ratio(a.badLines, a.lines), 6);
  w.Key("fieldsDirectives").UInt64(a.fieldsDirectives).Key("outOfOrder").UInt64(a.outOfOrder);
  // Only the valid lines follow a window that cut a summary.
  WriteWholeFileMembers(ctx, ReadFrom::kTables, {"total", "bad", "badShare", "fieldsDirectives", "outOfOrder"});
  // Requests an agent left out of its summaries and so of the requests
  // here, as stamped too far from its clock.
  uint64_t farDays = 0;
  if (ctx.input->sources != nullptr) {
    for (const SourceFile& file : ctx.input->sources->files) farDays += file.outsideWindow ? 0 : file.farDayRequests;
  }
  if (farDays != 0) w.Key("farDayRequests").UInt64(farDays);
  uint64_t unknown = 0;
  if (ctx.input->sources != nullptr) {
    for (const SourceFile& file : ctx.input->sources->files) unknown += file.outsideWindow ? 0 : file.unknownLeftOut;
  }
  if (unknown != 0) w.Key("unknownLeftOut").UInt64(unknown);
  // Likewise the lines of HTTP.sys error logs, of the summaries merged.
  if (a.httpErr.farDayLines != 0) w.Key("farDayErrorLines").UInt64(a.httpErr.farDayLines);
  // The oldest days of summaries beyond what their bytes justify, out of
  // the series and still in the totals.
  if (ctx.input->sources != nullptr && ctx.input->sources->daysLeftOut != 0) {
    w.Key("daysLeftOut").UInt64(ctx.input->sources->daysLeftOut);
    w.Key("daysLeftOutRequests").UInt64(ctx.input->sources->daysLeftOutRequests);
    // Each summary loses only its own days: name those that did.
    w.Key("daysLeftOutFiles").BeginArray(true);
    for (const SourceFile& file : ctx.input->sources->files) {
      if (file.daysLeftOut == 0) continue;
      w.BeginObject(true).KeyString("machine", file.machine).KeyString("file", file.fileName);
      w.Key("days").UInt64(file.daysLeftOut).Key("requests").UInt64(file.daysLeftOutRequests).EndObject();
    }
    w.EndArray();
  }
  const bool window = ctx.options->from != std::numeric_limits<int64_t>::min() ||
                      ctx.options->to != std::numeric_limits<int64_t>::max();
  if (window) {
    // Of summaries, the requests and error-log lines the window cut from
    // their day series.
    uint64_t cut = 0, after = a.afterWindow;
    for (const uint64_t requests : a.cutRequests) cut += requests;
    for (const uint64_t errors : a.httpErr.cutByCategory) cut += errors;
    // And the lines of summaries wholly outside it.
    if (ctx.input->sources != nullptr) {
      for (const SourceFile& file : ctx.input->sources->files) {
        cut += file.linesOutsideWindow;
        after += file.linesAfterWindow;
      }
    }
    w.Key("outsideWindow").UInt64(a.outsideWindow + cut);
    // A window that ends at the report's moment can hold no later line:
    // such lines mean a clock is wrong, and are counted apart.
    if (ctx.options->endsNow && after != 0) w.Key("afterNow").UInt64(after);
    // Summaries that reach outside the window: only their time series were
    // cut to it (and their requests and status classes lose what the cut
    // took), every other figure of theirs covers the whole file.
    uint64_t wholeFiles = 0;
    if (ctx.input->sources != nullptr) {
      for (const SourceFile& file : ctx.input->sources->files) wholeFiles += file.wholeFile;
    }
    if (wholeFiles != 0) {
      w.Key("wholeFileSummaries").UInt64(wholeFiles);
      WriteWholeFiles(ctx);
      WriteSummaryMinutes(ctx);
    }
  }
  w.EndObject();
}

void WriteInventoryFormat(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "format", {}, "ok")) return;
  uint64_t columns = 0, changes = 0;
  if (ctx.scan != nullptr && !ctx.scan->sections.empty()) {
    const std::vector<FieldsSection>& sections = ctx.scan->sections;
    columns = sections.front().format->columnNames.size();
    for (size_t i = 1; i < sections.size(); ++i) changes += !SameColumns(sections[i - 1], sections[i]);
  }
  JsonWriter& w = ctx.writer;
  w.KeyCString("name", CommonFormatName(ctx)).Key("columns").UInt64(columns);
  w.Key("schemaChanges").UInt64(changes).EndObject();
}

}  // namespace tarv
