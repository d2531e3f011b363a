// The URLs that fail: those answered with server errors and those answered
// with client errors.

#include "core/hash.h"
#include "report/analysis_records.h"
#include "report/chapters/errors/analyses.h"
#include "report/histograms.h"
#include "report/sample_lines.h"
#include "report/top_lists/top_endpoints.h"

namespace tarv::errors {

// Makes two separate rankings over one endpoint table, so a URL with both kinds of error can
// appear in both lists.
void WritePerUrl(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "perUrl", {kFieldUriStem}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const uint64_t top = static_cast<uint64_t>(ctx.options->top);
  const FlatTable<EndpointStats>& endpoints = ctx.analysis->endpoints;

  w.Key("serverErrors").BeginArray(false);
  for (const auto& item : TopUrlsBy5xx(endpoints, top)) {
    const EndpointStats& e = *item.payload;
    w.BeginObject(true);
    WriteEndpointHead(ctx, item.name, e);
    // The share is of this URL's own requests, not of all errors: 5 server errors in 40 requests
    // give 0.125.
    w.KeyDouble("errorShare", Ratio(e.classes[5], e.requests), 6);
    // These minutes come from the endpoint's row as a whole and are not tied to a failed request.
    WriteMinuteTime(ctx, "urlFirstSeen", e.firstMinute);
    WriteMinuteTime(ctx, "urlLastSeen", e.lastMinute);
    // Server and client errors use different sample kinds under the same URL hash, so each list
    // shows its own lines.
    WriteSampleLinesOf(ctx, kSampleEndpoint5xx, HashBytes(item.name));
    w.EndObject();
  }
  w.EndArray();

  w.Key("clientErrors").BeginArray(false);
  for (const auto& item : TopUrlsBy4xx(endpoints, top)) {
    const EndpointStats& e = *item.payload;
    w.BeginObject(true).Key("url").String(item.name).Key("requests").UInt64(e.requests);
    // "notFound" and "unauthorized" are single statuses within the 4xx count, so they must not be
    // added to it.
    w.Key("errors4xx").UInt64(e.classes[4]).Key("notFound").UInt64(e.count404);
    w.Key("unauthorized").UInt64(e.count401);
    WriteSampleLinesOf(ctx, kSampleEndpoint4xx, HashBytes(item.name));
    w.EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv::errors
