// Large text answers that would gain from compression.

#include <algorithm>

#include "report/analysis_records.h"
#include "report/chapters/bandwidth/analyses.h"

namespace tarv::bandwidth {
namespace {

// This writer only reports the number as "minAvgBytes" and does not filter by it: the rows in
// ctx.largeResponses are already chosen, so a change here alone leaves the candidates as they are.
constexpr int64_t kMinAverageBytes = 100000;

}  // namespace

void WriteCompression(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "compression", {kFieldBytesSent}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const std::vector<LargeResponseRow>& candidates = ctx.largeResponses;
  w.KeyBool("approximate", true).KeyCString("method", "textTypeAverageSize");
  w.Key("minAvgBytes").Int64(kMinAverageBytes).Key("candidates").UInt64(candidates.size());
  w.Key("items").BeginArray(false);
  // A negative top is raised to 0 before the cast, which would otherwise turn -1 into a huge
  // count. "candidates" still gives the full number.
  const size_t shown =
      std::min<size_t>(candidates.size(), static_cast<size_t>(std::max<int64_t>(ctx.options->top, 0)));
  for (size_t i = 0; i < shown; ++i) {
    const EndpointStats& e = *candidates[i].stats;
    // A candidate has at least 10 answers other than 304.
    w.BeginObject(true).Key("url").String(candidates[i].path).Key("requests").UInt64(e.requests);
    w.Key("avgBytes").UInt64(e.bytesOut / (e.requests - e.count304)).EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv::bandwidth
