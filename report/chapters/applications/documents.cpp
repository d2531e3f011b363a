/*
 * Writes what is requested and how heavy it is: query parameters, file types, pages and downloads,
 * the effect of caching, and the largest responses and uploads. The rows come from top-list
 * helpers over the analysis tables, and the static file totals from sums already in the context.
 * Members whose log field has no values are left out, except uploads, which carry a skipped record
 * of their own inside an analysis that is otherwise "ok".
 */
#include "logs/formats/w3c_fields.h"
#include "report/analysis_records.h"
#include "report/chapters/applications/applications_analyses.h"
#include "report/field_terms.h"
#include "report/histograms.h"
#include "report/period/period_steps.h"
#include "report/top_lists/top_endpoints.h"
#include "report/top_lists/top_tables.h"

namespace tarv {

void WriteQueryParameters(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "queryParameters", {kFieldUriQuery}, "ok")) return;
  JsonWriter& w = ctx.writer;
  // Counts the whole table, while the items stop at TopLimit, so a reader can tell that the list
  // was cut.
  w.Key("distinct").UInt64(ctx.analysis->queryParameters.count());
  w.Key("items").BeginArray(false);
  for (const auto& item : TopCounts(ctx.analysis->queryParameters, TopLimit(ctx))) {
    w.BeginObject(true).Key("name").String(item.name).Key("requests").UInt64(*item.payload).EndObject();
  }
  w.EndArray().EndObject();
}

void WriteFileTypes(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "fileTypes", {kFieldUriStem}, "ok")) return;
  JsonWriter& w = ctx.writer;
  // Without any bytes sent in the logs the member is dropped from every row, so that unknown sizes
  // do not read as zero.
  const bool withBytes = FieldHasValues(ctx, kFieldBytesSent);
  w.Key("items").BeginArray(false);
  for (const auto& item : TopFileTypes(ctx.analysis->fileTypes, TopLimit(ctx))) {
    const FileTypeStats& s = *item.payload;
    w.BeginObject(true).Key("ext").String(item.name).Key("requests").UInt64(s.requests);
    w.KeyDouble("share", Ratio(s.requests, ctx.tableLines), 6);
    if (withBytes) w.Key("bytesOut").UInt64(s.bytesOut);
    // The average is over timed requests only, which can be fewer than "requests".
    if (s.timeTakenCount > 0) w.Key("avgMs").UInt64(RoundedDiv(s.timeTakenSum, s.timeTakenCount));
    w.EndObject();
  }
  w.EndArray().EndObject();
}

void WriteTopDocuments(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "topDocuments", {kFieldUriStem}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const FlatTable<EndpointStats>& endpoints = ctx.analysis->endpoints;
  w.Key("pages").BeginArray(false);
  for (const auto& page : TopPages(endpoints, TopLimit(ctx))) {
    w.BeginObject(true).Key("url").String(page.name).Key("requests").UInt64(page.payload->requests);
    w.KeyDouble("share", Ratio(page.payload->requests, ctx.tableLines), 6).EndObject();
  }
  w.EndArray();
  const bool withBytes = FieldHasValues(ctx, kFieldBytesSent);
  w.Key("downloads").BeginArray(false);
  for (const auto& download : TopDownloads(endpoints, TopLimit(ctx))) {
    const EndpointStats& e = *download.payload;
    w.BeginObject(true).Key("url").String(download.name).Key("requests").UInt64(e.requests);
    w.Key("partial206").UInt64(e.count206).Key("clientDisconnects").UInt64(e.aborted);
    if (withBytes) w.Key("bytesOut").UInt64(e.bytesOut);
    w.EndObject();
  }
  w.EndArray().EndObject();
}

void WriteCacheEffect(ReportContext& ctx) {
  // No field is required, so this analysis is never skipped, even when no answer was a 304.
  if (!BeginAnalysis(ctx, "cacheEffect", {}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const uint64_t notModified = ctx.analysis->statusCounts[304];
  w.Key("notModified").UInt64(notModified).KeyDouble("share", Ratio(notModified, ctx.tableLines), 6);
  w.Key("static").BeginObject(true).Key("requests").UInt64(ctx.staticRequests);
  w.KeyDouble("share", Ratio(ctx.staticRequests, ctx.tableLines), 6);
  w.Key("notModified").UInt64(ctx.staticNotModified);
  // This share is of the static requests, unlike the ones above, which are of all table lines.
  // With 1000 lines, 400 static requests and 100 of those not modified, "share" is 0.4 and
  // "notModifiedShare" 0.25.
  w.KeyDouble("notModifiedShare", Ratio(ctx.staticNotModified, ctx.staticRequests), 6);
  if (ctx.staticTimeTakenCount > 0) {
    w.Key("avgMs").UInt64(RoundedDiv(ctx.staticTimeTakenSum, ctx.staticTimeTakenCount));
  }
  w.EndObject().EndObject();
}

void WriteLargest(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "largest", {kFieldBytesSent}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const FlatTable<EndpointStats>& endpoints = ctx.analysis->endpoints;
  w.Key("responses").BeginArray(false);
  for (const auto& item : TopLargestResponses(endpoints, TopLimit(ctx))) {
    const EndpointStats& e = *item.payload;
    w.BeginObject(true).Key("url").String(item.name).Key("requests").UInt64(e.requests);
    // Answers with 304 carry no body, so they are taken out of the divisor: 1000000 bytes over 12
    // requests, 2 of them 304, average 100000. The row must therefore have at least one other
    // answer.
    w.Key("avgBytes").UInt64(e.bytesOut / (e.requests - e.count304)).Key("bytesOut").UInt64(e.bytesOut);
    w.EndObject();
  }
  w.EndArray();

  // The key is written before the branch because both ways give it a value: a skipped object or an
  // array of rows.
  w.Key("uploads");
  // BeginAnalysis asked only for bytes sent, so bytes received need a test of their own.
  if (!FieldHasValues(ctx, kFieldBytesReceived)) {
    // Skipped inside the analysis: the report's skipped list names whole
    // analyses only.
    const std::string& declared = ctx.fieldNames[kFieldBytesReceived];
    const bool listed = ctx.fieldDeclared[kFieldBytesReceived];
    w.BeginObject(true).KeyCString("status", "skipped");
    w.KeyCString("reason", listed ? "fieldEmpty" : "missingField");
    w.Key("field").String(!listed ? FieldTerm(ctx, kFieldBytesReceived)
                          : declared.empty() ? std::string(FieldName(kFieldBytesReceived))
                                             : declared);
    // The first call ends the uploads record, the second the analysis, which the early return
    // would otherwise leave open.
    w.EndObject().EndObject();
    return;
  }
  w.BeginArray(false);
  for (const auto& item : TopUploads(endpoints, TopLimit(ctx))) {
    const EndpointStats& e = *item.payload;
    w.BeginObject(true).Key("url").String(item.name).Key("requests").UInt64(e.requests);
    // A damaged summary can carry bytes in without requests.
    w.Key("avgBytesIn").UInt64(e.bytesIn / (e.requests > 0 ? e.requests : 1)).Key("bytesIn").UInt64(e.bytesIn).EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv
