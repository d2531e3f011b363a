// Everything HTTP.sys refused before a site saw it: by category, reason,
// queue, client and URL, minute by minute.

#include "logs/httperr/httperr.h"
#include "report/analysis_records.h"
#include "report/chapters/errors/analyses.h"
#include "report/chapters/errors/http_sys_days.h"
#include "report/histograms.h"
#include "report/top_lists/top_tables.h"

namespace tarv {
namespace {

// The reasons cover the files' lines, which a window over a summary does not
// cut: their shares are of those lines.
void WriteReasons(ReportContext& ctx, const HttpErrStats& stats) {
  JsonWriter& w = ctx.writer;
  w.Key("reasons").BeginArray(false);
  for (const auto& item : TopRejectionReasons(stats.reasons)) {
    const HttpErrReasonStats& r = *item.payload;
    w.BeginObject(true).Key("reason").String(item.name).KeyCString("category",
                                                                   HttpErrCategoryName(item.name));
    w.Key("requests").UInt64(r.count).KeyDouble("share", Ratio(r.count, stats.lines), 6);
    if (r.status != 0) w.Key("status").UInt64(r.status);
    WriteSeenMinutes(ctx, r.firstMinute, r.lastMinute);
    w.EndObject();
  }
  w.EndArray();
}

void WriteQueues(ReportContext& ctx, const HttpErrStats& stats) {
  if (stats.queues.count() == 0) return;
  JsonWriter& w = ctx.writer;
  w.Key("queues").BeginArray(false);
  for (const auto& item : TopQueuesByRejections(stats.queues, static_cast<uint64_t>(ctx.options->top))) {
    const HttpErrQueueStats& q = *item.payload;
    w.BeginObject(true).Key("queue").String(item.name);
    w.Key("serviceUnavailable").UInt64(q.byCategory[kHttpErrServiceUnavailable]);
    w.Key("abandoned").UInt64(q.byCategory[kHttpErrAbandoned]);
    w.Key("timeout").UInt64(q.byCategory[kHttpErrTimeout]);
    WriteSeenMinutes(ctx, q.firstMinute, q.lastMinute);
    w.EndObject();
  }
  w.EndArray();
}

void WriteParseCounts(ReportContext& ctx, const char* listKey, const char* itemKey,
                      const FlatTable<uint64_t>& table) {
  JsonWriter& w = ctx.writer;
  w.Key(listKey).BeginArray(false);
  for (const auto& item : TopCounts(table, static_cast<uint64_t>(ctx.options->top))) {
    w.BeginObject(true).Key(itemKey).String(item.name).Key("requests").UInt64(*item.payload).EndObject();
  }
  w.EndArray();
}

}  // namespace

void WriteHttpSysRejections(ReportContext& ctx) {
  if (!BeginHttpSysAnalysis(ctx, "httpSysRejections")) return;
  const HttpErrStats& stats = ctx.analysis->httpErr;
  JsonWriter& w = ctx.writer;
  const uint64_t lines = ctx.httpErrLines;
  w.Key("lines").UInt64(lines).Key("files").UInt64(stats.files).Key("badLines").UInt64(stats.badLines);
  // Connections closed for idleness are normal and left out.
  const uint64_t counted = stats.badLines + ctx.httpErrByCategory[kHttpErrIdle];
  w.Key("withoutIdle").UInt64(lines > counted ? lines - counted : 0);
  w.Key("byCategory").BeginObject(true);
  for (int c = 0; c < kHttpErrCategoryCount; ++c) w.Key(kHttpErrCategoryNames[c]).UInt64(ctx.httpErrByCategory[c]);
  w.EndObject();
  WriteReasons(ctx, stats);
  WriteQueues(ctx, stats);
  WriteParseCounts(ctx, "parseClients", "client", stats.parseClients);
  WriteParseCounts(ctx, "parseUrls", "url", stats.parseUrls);
  WriteHttpErrDays(ctx, {{"serviceUnavailable", kHttpErrServiceUnavailable},
                         {"parse", kHttpErrParse},
                         {"timeout", kHttpErrTimeout}});
  // The lines, their categories and days follow the window; the tables of
  // reasons, queues and parse rejections cover the files read.
  if (stats.queues.count() > 0) {
    WriteWholeFileMembers(ctx, ReadFrom::kHttpErrTables, {"reasons", "queues", "parseClients", "parseUrls"});
  } else {
    WriteWholeFileMembers(ctx, ReadFrom::kHttpErrTables, {"reasons", "parseClients", "parseUrls"});
  }
  w.EndObject();
}

}  // namespace tarv
