#include <cstdint>

#include "report/analysis_records.h"
#include "report/chapters/logging/logging_parts.h"

namespace tarv {
namespace {

// A line this much earlier than the one before it is out of order.
constexpr uint64_t kToleranceSeconds = 60;

uint64_t Magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

void WriteSkews(ReportContext& ctx) {
  JsonWriter& w = ctx.writer;
  w.Key("skewBetweenServers").BeginObject(false).KeyCString("status", "ok");
  w.KeyCString("measuredBy", "server").Key("items").BeginArray(false);
  int64_t largest = 0;
  for (const ClockSkew& skew : ctx.input->clockSkews) {
    w.BeginObject(true).KeyString("machine", skew.machine).Key("skewSeconds").Int64(skew.skewSeconds);
    w.EndObject();
    if (Magnitude(skew.skewSeconds) > Magnitude(largest)) largest = skew.skewSeconds;
  }
  w.EndArray().Key("maxSkewSeconds").Int64(largest).EndObject();
}

}  // namespace

void WriteLoggingClock(ReportContext& ctx) {
  // Only a server that collected its agents' clocks can compare them.
  const bool measured = !ctx.input->clockSkews.empty();
  if (!BeginAnalysis(ctx, "clock", {}, measured ? "ok" : "partial")) return;
  JsonWriter& w = ctx.writer;
  w.Key("outOfOrderLines").UInt64(ctx.analysis->outOfOrder).Key("toleranceSeconds").UInt64(kToleranceSeconds);
  if (measured) {
    WriteSkews(ctx);
  } else {
    SkipOrChangeAnalysis(ctx, "skewBetweenServers", "needsMultipleSources");
  }
  w.EndObject();
}

}  // namespace tarv
