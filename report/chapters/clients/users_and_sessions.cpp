/*
 * Writes three analyses that share no state beyond the context: the estimated session count, the
 * users with the most requests, and how many lines carry a forwarded client address. Each opens
 * its own object through BeginAnalysis and closes it only if that succeeded.
 */
#include "analysis/hll.h"
#include "analysis/samples.h"
#include "core/hash.h"
#include "report/analysis_records.h"
#include "report/chapters/clients/clients_analyses.h"
#include "report/histograms.h"
#include "report/period/period_steps.h"
#include "report/sample_lines.h"
#include "report/top_lists/top_tables.h"

namespace tarv {

void WriteSessions(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "sessions", {kFieldClientIp, kFieldUserAgent}, "partial")) return;
  JsonWriter& w = ctx.writer;
  // The sketch gives a fractional estimate, rounded here to a whole count; no list of sessions
  // exists to count exactly.
  w.Key("estimate").UInt64(RoundToCount(HllEstimate(ctx.analysis->sessionSketch)));
  w.KeyCString("method", "clientAgent30min").KeyBool("approximate", true);
  w.Key("notes").BeginArray(true).String("durationAndDepthNotTracked").EndArray();
  w.EndObject();
}

void WriteUsers(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "users", {kFieldUserName}, "ok")) return;
  JsonWriter& w = ctx.writer;
  // Taken from the whole user table, so it is not limited by the length of the list below.
  w.Key("distinct").UInt64(ctx.analysis->users.count());
  w.Key("items").BeginArray(false);
  for (const auto& user : TopUsersByRequests(ctx.analysis->users, TopLimit(ctx))) {
    w.BeginObject(true).Key("user").String(user.name).Key("requests").UInt64(user.payload->requests);
    w.Key("failures401").UInt64(user.payload->unauthorized);
    // The key is the hash of the user name, so it must be built from the same text as when the
    // sample was stored.
    WriteSampleLinesOf(ctx, kSampleUnauthorized, HashBytes(user.name));
    w.EndObject();
  }
  w.EndArray().EndObject();
}

void WriteRealClients(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "realClients", {kFieldForwardedFor}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const std::string& declared = ctx.fieldNames[kFieldForwardedFor];
  const uint64_t withValue = ctx.analysis->fieldCounts[kFieldForwardedFor];
  w.KeyCString("source", "X-Forwarded-For");
  // The column name found in the log is preferred, with the usual header name when none was
  // recorded.
  w.Key("column").String(declared.empty() ? std::string_view("X-Forwarded-For") : std::string_view(declared));
  // The denominator is tableLines, not the dayTableLines used for the client shares: 25 lines with
  // a value out of 200 give 0.125.
  w.Key("linesWithValue").UInt64(withValue).KeyDouble("share", Ratio(withValue, ctx.tableLines), 6);
  w.EndObject();
}

}  // namespace tarv
