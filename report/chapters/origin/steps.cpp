/*
 * Writes the origin analyses that come from counted table keys: landing pages, navigation steps,
 * campaigns and broken inbound links. Landing pages are summed here per requested page, while the
 * others start from ready top lists. Navigation and broken links share WriteSteps, which cuts each
 * key in two with SplitStep.
 */
#include <algorithm>
#include <vector>

#include "report/analysis_records.h"
#include "report/chapters/origin/origin_analyses.h"
#include "report/period/period_steps.h"
#include "report/top_lists/top_tables.h"

namespace tarv {
namespace {

constexpr char kStepSeparator = 0x1F;

void WriteSteps(ReportContext& ctx, const CountItems& steps) {
  JsonWriter& w = ctx.writer;
  w.Key("items").BeginArray(false);
  for (const auto& item : steps) {
    const NavigationStep step = SplitStep(item.name);
    w.BeginObject(true).Key("from").String(step.from).Key("to").String(step.to);
    w.Key("requests").UInt64(*item.payload).EndObject();
  }
  w.EndArray();
}

}  // namespace

// The parts are views into the key, so its storage must outlive them. A key of "a.com/x", the
// separator and "/y" gives from "a.com/x", to "/y" and host "a.com". Without a slash the host is
// all of "from".
NavigationStep SplitStep(std::string_view key) {
  NavigationStep step;
  const size_t separator = key.find(kStepSeparator);
  step.from = key.substr(0, separator);
  if (separator != std::string_view::npos) step.to = key.substr(separator + 1);
  step.host = step.from.substr(0, step.from.find('/'));
  return step;
}

// The map keeps a view of the requested page, not a copy, so the key must stay alive as long as
// the map.
void AddLandingPage(const ReportContext& ctx, LandingMap& landing, std::string_view key, uint64_t count) {
  // Most steps start on the site's own pages, whose key is read no further.
  if (!IsOwnHost(ctx, StepHost(key))) landing[SplitStep(key).to] += count;
}

void WriteLandingPages(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "landingPages", {kFieldReferer}, "ok")) return;
  LandingMap landing;
  for (const auto& entry : ctx.analysis->referrerLinks) AddLandingPage(ctx, landing, entry.key, entry.payload);
  std::vector<std::pair<std::string_view, uint64_t>> pages(landing.begin(), landing.end());
  // Equal counts keep the map's page order, which also settles which of them survive the cut
  // below.
  std::stable_sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (pages.size() > TopLimit(ctx)) pages.resize(TopLimit(ctx));

  JsonWriter& w = ctx.writer;
  w.KeyCString("basis", "externalReferrer").Key("items").BeginArray(false);
  for (const auto& [page, requests] : pages) {
    w.BeginObject(true).Key("url").String(page).Key("requests").UInt64(requests).EndObject();
  }
  w.EndArray().EndObject();
}

void WriteNavigation(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "navigation", {kFieldReferer}, "ok")) return;
  const FlatTable<uint64_t>& steps = ctx.analysis->referrerLinks;
  // The count is of the whole table, which landing pages read too, while the items stop at the top
  // limit.
  ctx.writer.Key("steps").UInt64(steps.count());
  WriteSteps(ctx, TopInternalSteps(steps, ctx, TopLimit(ctx)));
  ctx.writer.EndObject();
}

void WriteCampaigns(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "campaigns", {kFieldUriQuery}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.Key("items").BeginArray(false);
  for (const auto& item : TopCounts(ctx.analysis->campaigns, TopLimit(ctx))) {
    // Only the first equals sign splits, so "a=b=c" gives "a" and "b=c"; without one the whole
    // name is the parameter and the value is empty.
    const size_t equals = item.name.find('=');
    w.BeginObject(true).Key("parameter").String(item.name.substr(0, equals));
    w.Key("value").String(equals == std::string_view::npos ? std::string_view() : item.name.substr(equals + 1));
    w.Key("requests").UInt64(*item.payload).EndObject();
  }
  w.EndArray().EndObject();
}

void WriteBrokenInboundLinks(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "brokenInboundLinks", {kFieldReferer}, "ok")) return;
  WriteSteps(ctx, TopBrokenInboundLinks(ctx.analysis->brokenLinks, ctx, TopLimit(ctx)));
  ctx.writer.EndObject();
}

}  // namespace tarv
