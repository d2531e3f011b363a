/*
 * Writes two analyses about user agents into the open report object: the browser, system and
 * device families, and the automated clients. Both take their per-kind totals from the same array
 * in the context and return at once when BeginAnalysis declines, since then no object is open to
 * close. The bot analysis adds a list ranked by requests, built from pointers into the context's
 * named agents, so that map must stay unchanged until the list is written. Its shares are taken
 * over the lines behind the day tables.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "analysis/day_tables.h"
#include "report/analysis_records.h"
#include "report/chapters/clients/clients_analyses.h"
#include "report/histograms.h"
#include "report/period/period_steps.h"

namespace tarv {
namespace {

// The families with requests, in index order, as one compact object.
template <size_t N>
void WriteNonZero(JsonWriter& w, std::string_view key, const std::array<uint64_t, N>& counts,
                  const char* (*label)(size_t)) {
  // BeginObject runs even when every count is zero, so the key is then present with an empty
  // object.
  w.Key(key).BeginObject(true);
  for (size_t i = 0; i < N; ++i) {
    if (counts[i] != 0) w.Key(label(i)).UInt64(counts[i]);
  }
  w.EndObject();
}

// These three wrappers turn an array index back into its enum value, so WriteNonZero can take one
// plain function pointer for all three arrays. The index order of each array must therefore match
// its enum.
const char* BrowserWord(size_t i) { return BrowserKindLabel(static_cast<BrowserKind>(i)); }
const char* OsWord(size_t i) { return OsKindLabel(static_cast<OsKind>(i)); }
const char* DeviceWord(size_t i) { return DeviceKindLabel(static_cast<DeviceKind>(i)); }

}  // namespace

void WriteBrowsers(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "browsers", {kFieldUserAgent}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.Key("distinctAgents").UInt64(ctx.analysis->userAgents.count());
  w.Key("browserRequests").UInt64(ctx.requestsByAgentKind[static_cast<size_t>(UserAgentKind::Browser)]);
  WriteNonZero(w, "browsers", ctx.requestsByBrowser, BrowserWord);
  WriteNonZero(w, "os", ctx.requestsByOs, OsWord);
  WriteNonZero(w, "devices", ctx.requestsByDevice, DeviceWord);
  w.EndObject();
}

void WriteBots(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "bots", {kFieldUserAgent}, "ok")) return;
  JsonWriter& w = ctx.writer;
  // The lines with an agent are its rows' requests: a cut of whole days took
  // some off them.
  const uint64_t whole = ctx.analysis->fieldCounts[kFieldUserAgent];
  // The cut is capped at the whole count so that the unsigned subtraction cannot wrap: 50 lines
  // with a cut of 60 give 0.
  const uint64_t withAgent = whole - std::min(ctx.analysis->dayTableAgentCut, whole);
  w.Key("requestsByKind").BeginObject(true);
  uint64_t botRequests = 0;
  for (int kind = 0; kind < kAgentKinds; ++kind) {
    const uint64_t requests = ctx.requestsByAgentKind[static_cast<size_t>(kind)];
    w.Key(UserAgentKindLabel(static_cast<UserAgentKind>(kind))).UInt64(requests);
    // Membership is a range test, so it depends on the enum order: a kind placed between SearchBot
    // and OtherBot counts as a bot, one placed outside does not.
    if (kind >= static_cast<int>(UserAgentKind::SearchBot) && kind <= static_cast<int>(UserAgentKind::OtherBot)) {
      botRequests += requests;
    }
  }
  // Lines without an agent are what remains: 100 lines of which 90 have one give 10. The
  // comparison yields 0 instead of a wrapped value if the agent count is the larger.
  w.Key("empty").UInt64(ctx.dayTableLines > withAgent ? ctx.dayTableLines - withAgent : 0).EndObject();
  w.KeyDouble("botShare", Ratio(botRequests, ctx.dayTableLines), 6);

  // Name order first, so that a stable sort by requests keeps it among equals.
  std::vector<const std::pair<const std::string, NamedAgentStats>*> bots;
  bots.reserve(ctx.namedAgents.size());
  for (const auto& entry : ctx.namedAgents) bots.push_back(&entry);
  std::stable_sort(bots.begin(), bots.end(),
                   [](const auto* a, const auto* b) { return a->second.requests > b->second.requests; });
  // Cutting after the sort keeps the bots with the most requests; only pointers are dropped.
  if (bots.size() > TopLimit(ctx)) bots.resize(TopLimit(ctx));

  const bool withBytes = FieldHasValues(ctx, kFieldBytesSent);
  w.Key("items").BeginArray(false);
  for (const auto* bot : bots) {
    const NamedAgentStats& s = bot->second;
    w.BeginObject(true).Key("name").String(bot->first).KeyCString("kind", UserAgentKindLabel(s.kind));
    w.Key("requests").UInt64(s.requests).KeyDouble("share", Ratio(s.requests, ctx.dayTableLines), 6);
    w.Key("errors4xx").UInt64(s.clientErrors).Key("errors5xx").UInt64(s.serverErrors);
    // Needs both logged byte values and rows not cut to whole days; otherwise the key is absent,
    // not 0.
    if (withBytes && !RowsCutToDays(*ctx.analysis)) w.Key("bytesOut").UInt64(s.bytesOut);
    w.Key("agentStrings").UInt64(s.agentTexts).EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv
