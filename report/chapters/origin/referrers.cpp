/*
 * Writes two analyses from the referrer rows the context already holds: the busiest referring
 * hosts, and the search, social and AI services behind them. Each needs the referer field and
 * returns at once when BeginAnalysis refuses it. Shares in both are of the lines with a referrer,
 * not of all requests.
 */
#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "report/analysis_records.h"
#include "report/chapters/origin/origin_analyses.h"
#include "report/histograms.h"
#include "report/period/period_steps.h"
#include "report/top_lists/top_rows.h"

namespace tarv {
namespace {

// Being an own host wins over whatever kind the host was classified as.
const char* ReferrerWord(const ReferrerRow& row) {
  return row.ownHost ? "own" : ReferrerKindLabel(row.cls.kind);
}

// Every service of one kind with the requests it referred from hosts that
// are not the site's own, most first, equals in name order; never cut.
void WriteServices(ReportContext& ctx, const char* key, ReferrerKind kind) {
  std::map<std::string_view, uint64_t> byName;
  for (const ReferrerRow& row : ctx.referrers) {
    // Several hosts may belong to one service, so their requests add up under its name.
    if (row.cls.kind == kind && !row.ownHost) byName[row.cls.name] += row.stats->requests;
  }
  std::vector<std::pair<std::string_view, uint64_t>> services(byName.begin(), byName.end());
  // The map hands the pairs over in name order, and only a stable sort keeps that order among
  // equal counts.
  std::stable_sort(services.begin(), services.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  JsonWriter& w = ctx.writer;
  w.Key(key).BeginArray(false);
  for (const auto& [name, requests] : services) {
    w.BeginObject(true).Key("name").String(name).Key("requests").UInt64(requests);
    w.KeyDouble("share", Ratio(requests, ctx.referrerLines), 6).EndObject();
  }
  w.EndArray();
}

}  // namespace

void WriteReferrers(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "referrers", {kFieldReferer}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const uint64_t with = ctx.referrerLines;
  // Held at zero because the unsigned subtraction would wrap if the referrer count were the
  // larger: 100 lines, 30 of them with a referrer, give 70.
  w.Key("withReferrer").UInt64(with).Key("withoutReferrer").UInt64(ctx.tableLines > with ? ctx.tableLines - with : 0);
  w.KeyCString("ownHostsMethod", ctx.ownHostsSource);
  w.Key("ownHosts").BeginArray(true);
  for (const std::string& host : ctx.ownHosts) w.String(host);
  w.EndArray();
  w.Key("items").BeginArray(false);
  for (const ReferrerRow* row : TopReferrersByRequests(ctx.referrers, TopLimit(ctx))) {
    w.BeginObject(true).Key("host").String(row->host).Key("requests").UInt64(row->stats->requests);
    w.KeyDouble("share", Ratio(row->stats->requests, with), 6).KeyCString("kind", ReferrerWord(*row));
    if (!row->cls.name.empty()) w.Key("name").String(row->cls.name);
    w.Key("toStatic").UInt64(row->stats->toStatic).EndObject();
  }
  w.EndArray().EndObject();
}

void WriteSearchEngines(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "searchEngines", {kFieldReferer}, "ok")) return;
  WriteServices(ctx, "search", ReferrerKind::Search);
  WriteServices(ctx, "social", ReferrerKind::Social);
  WriteServices(ctx, "ai", ReferrerKind::Ai);
  ctx.writer.EndObject();
}

}  // namespace tarv
