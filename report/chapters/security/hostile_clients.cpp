// The clients that probe, guess passwords or flood: the lists the report
// context picked out and ordered, cut to the report's top.

#include <algorithm>
#include <vector>

#include "analysis/day_tables.h"
#include "analysis/samples.h"
#include "core/hash.h"
#include "report/analysis_records.h"
#include "report/chapters/security/security_analyses.h"
#include "report/histograms.h"
#include "report/hostile_client_rules.h"
#include "report/period/period_steps.h"
#include "report/sample_lines.h"
#include "report/top_lists/top_tables.h"

namespace tarv {
namespace {

// Keeps the order of the list and copies only pointers; the rows stay where they are. Of 12 rows
// with a limit of 10 the first 10 are returned, and a shorter list comes back whole.
std::vector<const ClientRow*> FirstRows(const std::vector<const ClientRow*>& rows, const ReportContext& ctx) {
  // The smaller value is taken in 64 bits before the cast, so the result never passes the end of
  // the list.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(rows.size(), TopLimit(ctx)));
  return {rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n)};
}

// A row's requests, unless a window of whole days cut the rows: then they
// are the window's and the row's other figures its files', and the files'
// requests are gone.
void WriteRequests(ReportContext& ctx, const ClientRow& row) {
  // The key is then missing from the row, not zero.
  if (!RowsCutToDays(*ctx.analysis)) ctx.writer.Key("requests").UInt64(row.stats->requests);
}

}  // namespace

void WriteScanners(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "scanners", {kFieldClientIp}, "ok")) return;
  JsonWriter& w = ctx.writer;
  // The rule is written for the reader only. The clients were picked before, so nothing is tested
  // against it here.
  w.Key("rule").BeginObject(true).Key("minSensitivePaths").Int64(kMinSensitivePaths);
  w.Key("minNotFound").Int64(kMinNotFound).KeyDouble("minNotFoundShare", kMinNotFoundShare, 4).EndObject();
  // Counts the whole list before the cut, so it may be larger than the number of items.
  w.Key("clients").UInt64(ctx.probingClients.size());
  w.Key("items").BeginArray(false);
  for (const ClientRow* row : FirstRows(ctx.probingClients, ctx)) {
    // A client can be listed only if it has a risk record, since the pointer is followed untested.
    const ClientRisk& risk = *row->risk;
    w.BeginObject(true).Key("client").String(row->address);
    WriteRequests(ctx, *row);
    w.Key("notFound").UInt64(risk.notFound).Key("sensitivePaths").UInt64(risk.sensitiveHits);
    w.Key("attacks").UInt64(risk.attackHits);
    // For clients the samples are kept by the hash of the address, not of a URL.
    WriteSampleLinesOf(ctx, kSampleClientError, HashBytes(row->address));
    w.EndObject();
  }
  w.EndArray().EndObject();
}

void WriteLoginAttacks(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "loginAttacks", {kFieldClientIp}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.Key("rule").BeginObject(true).Key("minFailedIn10Minutes").UInt64(kMinFailedIn10Minutes);
  w.Key("failuresPerSuccess").UInt64(kFailuresPerSuccess).EndObject();
  w.Key("clients").UInt64(ctx.loginAttackers.size());
  w.Key("items").BeginArray(false);
  for (const ClientRow* row : FirstRows(ctx.loginAttackers, ctx)) {
    const ClientRisk& risk = *row->risk;
    uint32_t successes = 0;
    // Returns the failures and sets successes through the reference, so it has to run before
    // either is written.
    const uint32_t failures = LoginFailureCount(risk, successes);
    w.BeginObject(true).Key("client").String(row->address);
    WriteRequests(ctx, *row);
    // These two are the client's overall figures; the next two belong to the ten minutes the rule
    // looks at.
    w.Key("loginPosts").UInt64(risk.loginPosts).Key("failedSignIns").UInt64(risk.loginFailures);
    w.Key("failedIn10Minutes").UInt64(failures).Key("succeededIn10Minutes").UInt64(successes);
    WriteSampleLinesOf(ctx, kSampleFailedLogin, HashBytes(row->address));
    w.EndObject();
  }
  // Closes only the list: the analysis object stays open for the users and is closed at the end on
  // both paths.
  w.EndArray();
  if (FieldHasValues(ctx, kFieldUserName)) {
    w.Key("users").BeginArray(false);
    // Ranked over all users by their 401 answers and not tied to the clients above, so users can
    // appear even when no client met the rule.
    for (const auto& user : TopUsersBy401(ctx.analysis->users, TopLimit(ctx))) {
      w.BeginObject(true).Key("user").String(user.name).Key("requests").UInt64(user.payload->requests);
      w.Key("failures401").UInt64(user.payload->unauthorized);
      WriteSampleLinesOf(ctx, kSampleUnauthorized, HashBytes(user.name));
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
}

void WriteHighRate(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "highRate", {kFieldClientIp}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.Key("thresholdPerMinute").Int64(kHighRatePerMinute).Key("clients").UInt64(ctx.highRateClients.size());
  w.KeyBool("approximate", true).Key("items").BeginArray(false);
  for (const ClientRow* row : FirstRows(ctx.highRateClients, ctx)) {
    w.BeginObject(true).Key("client").String(row->address);
    // The peak is written even where WriteRequests leaves the total out.
    w.Key("peakPerMinute").UInt64(row->stats->peakPerMinute);
    WriteRequests(ctx, *row);
    w.EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv
