// Where the time goes: the slowest pages, the endpoints that take the most
// time in all, the slow requests whose clients gave up, and the endpoints that
// deliver their bytes slowest.

#include <algorithm>
#include <cstdint>

#include "core/hash.h"
#include "report/analysis_records.h"
#include "report/chapters/performance/analyses.h"
#include "report/histograms.h"
#include "report/sample_lines.h"
#include "report/top_lists/top_endpoints.h"

namespace tarv::performance {
namespace {

constexpr uint64_t kMinRankedRequests = 10;
constexpr uint64_t kRequestsPerRankedRequest = 100000;
// Only written to the report here: the slow requests arrive already counted in the context, so a
// change of this number alone would change the label and not the counts.
constexpr int64_t kSlowThresholdMs = 1000;

uint64_t Top(const ReportContext& ctx) { return static_cast<uint64_t>(ctx.options->top); }

// The method the endpoint was asked with most, the earlier in method order on
// a tie.
const char* DominantMethod(const EndpointStats& e) {
  int best = 0;
  for (int m = 1; m < kMethodCount; ++m) {
    // An endpoint with no counts at all gets the first method's name.
    if (e.methods[m] > e.methods[best]) best = m;
  }
  return kMethodNames[best];
}

// The slow requests behind an endpoint row.
void WriteSlowLines(ReportContext& ctx, std::string_view url) {
  // The samples are asked for by the hash of the whole URL, so the row's name has to be passed
  // unchanged.
  WriteSampleLinesOf(ctx, kSampleSlowEndpoint, HashBytes(url));
}

// A double truncated to an unsigned count, the largest count when it lies
// beyond.
uint64_t TruncatedCount(double value) {
  constexpr double kBeyond = 18446744073709551616.0;  // 2^64
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(value >= 0)) return 0;
  // 2^64 itself no longer fits, and converting a double out of range is undefined, so the test
  // includes equality.
  return value >= kBeyond ? UINT64_MAX : static_cast<uint64_t>(value);
}

}  // namespace

// The division rounds down: 2,500,000 requests give 25, while 900,000 give 9 and are raised to 10.
uint64_t MinRankedRequests(uint64_t requests) {
  return std::max(kMinRankedRequests, requests / kRequestsPerRankedRequest);
}

void WriteSlowestPages(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "slowestPages", {kFieldTimeTaken}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const uint64_t minRequests = MinRankedRequests(ctx.tableLines);
  w.Key("minRequests").UInt64(minRequests);
  // Tells the reader what the list leaves out; the loop below does no filtering of its own.
  w.Key("excludes").BeginArray(true).String("static").String("download").EndArray();
  w.Key("items").BeginArray(false);
  for (const auto& item : TopSlowestPages(ctx.analysis->endpoints, minRequests, Top(ctx))) {
    w.BeginObject(true);
    WriteEndpointHead(ctx, item.name, *item.payload);
    w.Key("maxMs").UInt64(item.payload->maxTimeTaken).KeyCString("method", DominantMethod(*item.payload));
    WriteSlowLines(ctx, item.name);
    w.EndObject();
  }
  w.EndArray().EndObject();
}

void WriteTimeHogs(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "timeHogs", {kFieldTimeTaken}, "ok")) return;
  JsonWriter& w = ctx.writer;
  // The time of the whole report and not of the listed rows, so the shares below need not add up
  // to 1.
  const uint64_t total = ctx.analysis->timeTakenSum;
  w.Key("totalMs").UInt64(total);
  w.Key("items").BeginArray(false);
  for (const auto& item : TopTimeHogs(ctx.analysis->endpoints, Top(ctx))) {
    w.BeginObject(true);
    WriteEndpointHead(ctx, item.name, *item.payload);
    w.Key("totalMs").UInt64(item.payload->timeTakenSum);
    // 250 ms out of 1,000 ms is written as 0.25.
    w.KeyDouble("shareOfTime", Ratio(item.payload->timeTakenSum, total), 6);
    WriteSlowLines(ctx, item.name);
    w.EndObject();
  }
  w.EndArray().EndObject();
}

void WriteSlowByClient(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "slowByClient", {kFieldTimeTaken, kFieldWin32Status}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.Key("slowThresholdMs").Int64(kSlowThresholdMs);
  w.Key("slowRequests").UInt64(ctx.slowRequests);
  w.Key("slowWithClientDisconnect").UInt64(ctx.abortedSlow);
  // The share of the slow requests whose client gave up, not of all disconnects: 5 of 20 slow
  // requests give 0.25.
  w.KeyDouble("share", Ratio(ctx.abortedSlow, ctx.slowRequests), 4);
  w.Key("clientDisconnects").UInt64(ctx.aborted);
  w.Key("notes").BeginArray(true).String("timeTakenIncludesNetwork").EndArray();
  w.Key("items").BeginArray(false);
  for (const auto& item : TopUrlsBySlowDisconnects(ctx.analysis->endpoints, Top(ctx))) {
    // The rows repeat two of the totals above for one URL; being cut to the top, they may sum to
    // less.
    const EndpointStats& e = *item.payload;
    w.BeginObject(true).Key("url").String(item.name).Key("requests").UInt64(e.requests);
    w.Key("slowWithClientDisconnect").UInt64(e.abortedSlow).Key("clientDisconnects").UInt64(e.aborted);
    w.EndObject();
  }
  w.EndArray().EndObject();
}

void WriteThroughput(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "throughput", {kFieldTimeTaken, kFieldBytesSent}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const uint64_t minRequests = MinRankedRequests(ctx.tableLines);
  w.Key("minRequests").UInt64(minRequests);
  w.Key("items").BeginArray(false);
  for (const auto& item : TopSlowThroughputUrls(ctx.analysis->endpoints, minRequests, Top(ctx))) {
    const EndpointStats& e = *item.payload;
    // Bytes per second in floating point: bytes x 1000 may pass 2^64.
    const double perSecond = static_cast<double>(e.bytesOut) * 1000.0 / static_cast<double>(e.timeTakenSum);
    w.BeginObject(true).Key("url").String(item.name).Key("requests").UInt64(e.requests);
    // Divided by the timed requests, which may be fewer than all requests of the endpoint.
    w.Key("avgMs").UInt64(RoundedDiv(e.timeTakenSum, e.timeTakenCount));
    // Answers with status 304 are taken out of the divisor, as they carry no body: 6,000 bytes
    // over 10 requests, 4 of them 304, average 1,000. The division relies on a listed endpoint
    // having at least one other answer.
    w.Key("avgBytes").UInt64(e.bytesOut / (e.requests - e.count304));
    // 500,000 bytes in 2,000 ms come to 250,000 bytes per second.
    w.Key("bytesPerSecond").UInt64(TruncatedCount(perSecond));
    w.EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv::performance
