// The errors of every minute per server; the errors of the whole site over
// time are the traffic chapter's.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "report/analysis_records.h"
#include "report/chapters/errors/analyses.h"
#include "report/day_minutes.h"
#include "report/histograms.h"
#include "report/top_lists/ranking.h"

namespace tarv::errors {
namespace {

// One compact array of a status class's count in every minute of the day; a
// series never counted is all zeros.
void WriteClassSeries(JsonWriter& w, const char* key, const NodeSeries& series, int statusClass) {
  std::array<uint32_t, kMinutesPerDay> counts{};
  ForEachStatusMinute(series.counts,
                      [&counts, statusClass](size_t m, const uint32_t* classes) { counts[m] = classes[statusClass]; });
  w.Key(key).BeginArray(true);
  for (uint32_t count : counts) w.UInt64(count);
  w.EndArray();
}

void WriteServerRows(ReportContext& ctx) {
  JsonWriter& w = ctx.writer;
  w.Key("perServer").BeginArray(false);
  std::vector<RankPair> servers;
  for (const DayStats* day : ctx.days) {
    servers.clear();
    for (const auto& entry : day->nodeMinutes) servers.push_back({entry.key, &entry.payload});
    std::sort(servers.begin(), servers.end(),
              [](const RankPair& a, const RankPair& b) { return NameRanksFirst(a.name, b.name); });
    const std::string date = FormatDayNumber(static_cast<int32_t>(day->date));
    for (const RankPair& server : servers) {
      const NodeSeries& series = *static_cast<const NodeSeries*>(server.payload);
      w.BeginObject(false).KeyString("date", date).Key("server").String(server.name);
      WriteClassSeries(w, "errors4xx", series, 4);
      WriteClassSeries(w, "errors5xx", series, 5);
      w.EndObject();
    }
  }
  w.EndArray();
}

}  // namespace

void WriteOverTime(ReportContext& ctx) {
  BeginAnalysis(ctx, "overTime", {}, "ok");
  ctx.writer.KeyCString("see", "traffic.overTime");
  if (ctx.nodes.size() > 1) WriteServerRows(ctx);
  ctx.writer.EndObject();
}

}  // namespace tarv::errors
