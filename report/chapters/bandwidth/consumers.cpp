// Who and what the bytes go to: sites, file types, URLs and clients.

#include "analysis/day_tables.h"
#include "report/analysis_records.h"
#include "report/chapters/bandwidth/analyses.h"
#include "report/histograms.h"
#include "report/top_lists/top_endpoints.h"
#include "report/top_lists/top_rows.h"
#include "report/top_lists/top_tables.h"

namespace tarv::bandwidth {
namespace {

// "bytesOut" and its share of all bytes out, into an open row.
void WriteBytes(ReportContext& ctx, uint64_t bytesOut) {
  ctx.writer.Key("bytesOut").UInt64(bytesOut);
  ctx.writer.KeyDouble("share", Ratio(bytesOut, ctx.analysis->bytesOutSum), 6);
}

}  // namespace

void WriteConsumers(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "consumers", {kFieldBytesSent}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const Analysis& a = *ctx.analysis;
  const uint64_t top = static_cast<uint64_t>(ctx.options->top);

  if (a.sites.count() > 0) {
    w.Key("sites").BeginArray(false);
    for (const auto& item : TopSitesByBytes(a.sites, top)) {
      w.BeginObject(true).Key("name").String(item.name);
      WriteBytes(ctx, item.payload->bytesOut);
      w.EndObject();
    }
    w.EndArray();
  }

  w.Key("fileTypes").BeginArray(false);
  for (const auto& item : TopFileTypesByBytes(a.fileTypes, top)) {
    w.BeginObject(true).Key("ext").String(item.name);
    WriteBytes(ctx, item.payload->bytesOut);
    w.Key("requests").UInt64(item.payload->requests).EndObject();
  }
  w.EndArray();

  w.Key("urls").BeginArray(false);
  for (const auto& item : TopUrlsByBytes(a.endpoints, top)) {
    w.BeginObject(true).Key("url").String(item.name);
    WriteBytes(ctx, item.payload->bytesOut);
    w.Key("requests").UInt64(item.payload->requests).EndObject();
  }
  w.EndArray();

  // A window of whole days cut the clients' rows to its requests: their
  // bytes are their files', so no list of clients is either's.
  if (a.fieldCounts[kFieldClientIp] > 0 && !RowsCutToDays(a)) {
    w.Key("clients").BeginArray(false);
    for (const ClientRow* row : TopClientsByBytes(ctx.clients, top)) {
      w.BeginObject(true).Key("client").String(row->address);
      WriteBytes(ctx, row->stats->bytesOut);
      w.Key("requests").UInt64(row->stats->requests).EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
}

}  // namespace tarv::bandwidth
