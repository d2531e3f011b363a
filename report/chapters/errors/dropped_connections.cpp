// The connections HTTP.sys abandoned or dropped, usually because the client
// went away.

#include "logs/httperr/httperr.h"
#include "report/analysis_records.h"
#include "report/chapters/errors/analyses.h"
#include "report/chapters/errors/http_sys_days.h"
#include "report/top_lists/top_tables.h"

namespace tarv {

// Combines two sources: category totals and day series on one side, the reason and queue tables on
// the other. They can cover different spans, which the call to WriteWholeFileMembers records.
void WriteDroppedConnections(ReportContext& ctx) {
  if (!BeginHttpSysAnalysis(ctx, "droppedConnections")) return;
  const HttpErrStats& stats = ctx.analysis->httpErr;
  JsonWriter& w = ctx.writer;
  w.Key("abandoned").UInt64(ctx.httpErrByCategory[kHttpErrAbandoned]);
  w.Key("dropped").UInt64(ctx.httpErrByCategory[kHttpErrDropped]);

  w.Key("reasons").BeginArray(false);
  // This list takes no limit, unlike the queues, which stop at the configured top count.
  for (const auto& item : TopDropReasons(stats.reasons)) {
    w.BeginObject(true).Key("reason").String(item.name).KeyCString("category",
                                                                   HttpErrCategoryName(item.name));
    w.Key("requests").UInt64(item.payload->count);
    WriteSeenMinutes(ctx, item.payload->firstMinute, item.payload->lastMinute);
    w.EndObject();
  }
  w.EndArray();

  // The key is left out when no queue was seen. The same test is repeated further down, and both
  // must agree.
  if (stats.queues.count() > 0) {
    w.Key("queues").BeginArray(false);
    for (const auto& item : TopQueuesByAbandoned(stats.queues, static_cast<uint64_t>(ctx.options->top))) {
      w.BeginObject(true).Key("queue").String(item.name);
      w.Key("abandoned").UInt64(item.payload->byCategory[kHttpErrAbandoned]);
      WriteSeenMinutes(ctx, item.payload->firstMinute, item.payload->lastMinute);
      w.EndObject();
    }
    w.EndArray();
  }

  // The keys repeat those of the totals above but sit inside each day's object, so they do not
  // clash.
  WriteHttpErrDays(ctx, {{"abandoned", kHttpErrAbandoned}, {"dropped", kHttpErrDropped}});
  // The counts and days follow the window; the reasons and queues cover the
  // files read.
  if (stats.queues.count() > 0) {
    // Names exactly the members written above; "queues" may be listed only when it exists.
    WriteWholeFileMembers(ctx, ReadFrom::kHttpErrTables, {"reasons", "queues"});
  } else {
    WriteWholeFileMembers(ctx, ReadFrom::kHttpErrTables, {"reasons"});
  }
  w.Key("notes").BeginArray(true).String("droppedUsuallyClient").EndArray();
  w.EndObject();
}

}  // namespace tarv
