// Whether one server answers slower than the others.

#include <algorithm>
#include <vector>

#include "report/analysis_records.h"
#include "report/chapters/performance/analyses.h"
#include "report/histograms.h"

namespace tarv::performance {

void WritePerServer(ReportContext& ctx) {
  // Checked before the number of servers, so that missing times are the reason given even for a
  // single server.
  if (ctx.analysis->fieldCounts[kFieldTimeTaken] == 0) {
    BeginAnalysis(ctx, "perServer", {kFieldTimeTaken}, "ok");
    return;
  }
  if (ctx.nodes.size() < 2) {
    SkipOrCompareAnalysis(ctx, "perServer", "singleNode", {});
    return;
  }
  BeginAnalysis(ctx, "perServer", {}, "ok");
  std::vector<uint64_t> p95s;
  for (const NodeGroup& node : ctx.nodes) {
    // A server without timed requests would add a 0 and pull the median down.
    if (node.stats.timeTakenCount > 0) p95s.push_back(SmallHistogramQuantile(node.stats.latency, 0.95));
  }
  std::sort(p95s.begin(), p95s.end());
  // The upper middle for an even count: 100, 200, 300 and 400 give 300, and of two servers it is
  // the slower one.
  const uint64_t median = p95s.empty() ? 0 : p95s[p95s.size() / 2];

  JsonWriter& w = ctx.writer;
  w.Key("medianP95Ms").UInt64(median);
  w.Key("items").BeginArray(false);
  for (const NodeGroup& node : ctx.nodes) {
    const GroupStats& s = node.stats;
    // Computed again, because sorting has cut the tie between p95s and the servers.
    const uint64_t p95 = SmallHistogramQuantile(s.latency, 0.95);
    w.BeginObject(true).Key("name").String(node.name).Key("requests").UInt64(s.requests);
    if (ctx.nodesMerged) w.Key("addresses").UInt64(node.members);
    w.Key("avgMs").UInt64(RoundedDiv(s.timeTakenSum, s.timeTakenCount));
    w.Key("p95Ms").UInt64(p95);
    // 450 ms against a median of 300 is written as 1.5.
    w.KeyDouble("p95VsMedian", Ratio(p95, median), 3);
    w.EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv::performance
