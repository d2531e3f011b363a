/*
 * Writes the ranked lists of sites, applications and endpoints. Each writer returns at once when
 * BeginAnalysis is false, since the skipped record is then already closed; otherwise its last
 * EndObject closes the object that BeginAnalysis opened. Sites and endpoints come ranked from the
 * top-list helpers, while applications are sorted here from the context's own table. Shares are
 * taken of ctx.tableLines.
 */
#include <algorithm>
#include <vector>

#include "report/analysis_records.h"
#include "report/chapters/applications/applications_analyses.h"
#include "report/histograms.h"
#include "report/period/period_steps.h"
#include "report/top_lists/top_endpoints.h"
#include "report/top_lists/top_tables.h"

namespace tarv {
namespace {

// Path flag words in the order they are written.
struct FlagWord {
  uint32_t bit;
  const char* word;
};
constexpr FlagWord kFlagWords[] = {
    {1, "static"}, {2, "sensitive"}, {4, "admin"}, {8, "login"}, {16, "download"}};

// Indexed by status class, so the order must match the classes array: index 4 is "4xx", and index
// 0 holds what fits no class.
constexpr const char* kClassWords[kStatusClasses] = {"other", "1xx", "2xx", "3xx", "4xx", "5xx"};

// withBytes is decided once for the whole list, so that all its rows have the same members.
void WriteEndpointItem(ReportContext& ctx, std::string_view url, const EndpointStats& e, bool withBytes) {
  JsonWriter& w = ctx.writer;
  w.BeginObject(true);
  WriteEndpointHead(ctx, url, e);
  w.Key("methods").BeginObject(true);
  for (int m = 0; m < kMethodCount; ++m) {
    // Zero counts are left out here and in "status", so a reader must take a missing name as zero.
    if (e.methods[m] != 0) w.Key(m == kMethodOther ? "other" : kMethodNames[m]).UInt64(e.methods[m]);
  }
  w.EndObject().Key("status").BeginObject(true);
  for (int c = 0; c < kStatusClasses; ++c) {
    if (e.classes[c] != 0) w.Key(kClassWords[c]).UInt64(e.classes[c]);
  }
  w.EndObject();
  if (e.timeTakenCount > 0) w.Key("maxMs").UInt64(e.maxTimeTaken);
  if (withBytes) w.Key("bytesOut").UInt64(e.bytesOut);
  WriteMinuteTime(ctx, "firstSeen", e.firstMinute);
  WriteMinuteTime(ctx, "lastSeen", e.lastMinute);
  w.Key("flags").BeginArray(true);
  for (const FlagWord& flag : kFlagWords) {
    if (e.pathClass & flag.bit) w.String(flag.word);
  }
  w.EndArray().EndObject();
}

}  // namespace

void WriteSites(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "sites", {kFieldSiteName}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.Key("items").BeginArray(false);
  for (const auto& site : TopGroupsByRequests(ctx.analysis->sites, TopLimit(ctx))) {
    WriteGroupItem(ctx, site.name, *site.payload, ctx.tableLines);
  }
  w.EndArray().EndObject();
}

void WriteApplications(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "applications", {kFieldUriStem}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.KeyCString("basis", "firstPathSegment").Key("distinct").UInt64(ctx.applications.size());

  // Segment order first, so that a stable sort by requests keeps it among
  // equals.
  std::vector<const std::pair<const std::string, ApplicationStats>*> apps;
  apps.reserve(ctx.applications.size());
  // Pointers into ctx.applications are sorted instead of copies, so that table must not change
  // until the rows are written.
  for (const auto& entry : ctx.applications) apps.push_back(&entry);
  std::stable_sort(apps.begin(), apps.end(),
                   [](const auto* a, const auto* b) { return a->second.requests > b->second.requests; });
  // Guarded because resize would also grow the list: with 3 applications and a limit of 10 it
  // would add 7 null pointers, which the loop below would follow.
  if (apps.size() > TopLimit(ctx)) apps.resize(TopLimit(ctx));

  w.Key("items").BeginArray(false);
  for (const auto* app : apps) {
    const ApplicationStats& s = app->second;
    w.BeginObject(true).Key("path").String(app->first).Key("requests").UInt64(s.requests);
    w.KeyDouble("share", Ratio(s.requests, ctx.tableLines), 6).Key("errors5xx").UInt64(s.serverErrors);
    if (s.timeTakenCount > 0) w.Key("avgMs").UInt64(RoundedDiv(s.timeTakenSum, s.timeTakenCount));
    w.Key("urlPatterns").UInt64(s.endpoints).EndObject();
  }
  w.EndArray().EndObject();
}

void WriteEndpoints(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "endpoints", {kFieldUriStem}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const FlatTable<EndpointStats>& endpoints = ctx.analysis->endpoints;
  const uint64_t limit = ctx.options->endpointLimit;
  w.Key("total").UInt64(endpoints.count()).Key("limit").UInt64(limit);
  // Exactly as many endpoints as the limit is not truncated: 500 of 500 gives false, 501 gives
  // true.
  w.KeyBool("truncated", endpoints.count() > limit);
  const bool withBytes = FieldHasValues(ctx, kFieldBytesSent);
  w.Key("items").BeginArray(false);
  for (const auto& item : TopEndpointsByRequests(endpoints, limit)) {
    WriteEndpointItem(ctx, item.name, *item.payload, withBytes);
  }
  w.EndArray().EndObject();
}

}  // namespace tarv
