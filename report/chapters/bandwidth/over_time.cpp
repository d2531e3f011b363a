// Bytes sent and received in every minute, and the busiest minute.

#include <array>
#include <cstdint>
#include <vector>

#include "core/civil.h"
#include "report/analysis_records.h"
#include "report/chapters/bandwidth/analyses.h"
#include "report/histograms.h"

namespace tarv::bandwidth {
namespace {

struct PeakMinute {
  uint64_t bytes = 0;
  int64_t unixMinute = 0;  // the epoch while no minute sent anything
};

using ByteMinutes = decltype(DayStats::bytesInMinutes);

// Every minute's bytes, the minutes of pages never written as zeros.
std::array<uint64_t, ByteMinutes::size()> Dense(const ByteMinutes& minutes) {
  std::array<uint64_t, ByteMinutes::size()> dense{};
  minutes.ForEachHeld([&dense](size_t m, uint64_t bytes) { dense[m] = bytes; });
  return dense;
}

void WriteMinutes(JsonWriter& w, const char* key, const ByteMinutes& minutes) {
  w.Key(key).BeginArray(true);
  for (uint64_t bytes : Dense(minutes)) w.UInt64(bytes);
  w.EndArray();
}

// Writes the bytes out of every minute, and keeps the first minute with the
// most of them.
void WriteMinutesOut(JsonWriter& w, const DayStats& day, PeakMinute& peak) {
  const uint32_t date = day.date;
  const int64_t firstMinute =
      DaysFromDate(date) * kMinutesPerDay;
  w.Key("bytesOutPerMinute").BeginArray(true);
  const auto minutes = Dense(day.bytesOutMinutes);
  for (size_t minute = 0; minute < minutes.size(); ++minute) {
    const uint64_t bytes = minutes[minute];
    w.UInt64(bytes);
    if (bytes > peak.bytes) peak = {bytes, firstMinute + static_cast<int64_t>(minute)};
  }
  w.EndArray();
}

}  // namespace

void WriteOverTime(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "overTime", {kFieldBytesSent}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const Analysis& a = *ctx.analysis;
  const bool withBytesIn = a.fieldCounts[kFieldBytesReceived] > 0;
  w.Key("bytesOut").UInt64(a.bytesOutSum);
  if (withBytesIn) w.Key("bytesIn").UInt64(a.bytesInSum);
  // The sums cover the files read; the days and their peak, the window.
  WriteWholeFileMembers(ctx, ReadFrom::kTables, {"bytesOut", "bytesIn"});
  PeakMinute peak;
  w.Key("days").BeginArray(false);
  for (const DayStats* day : ctx.days) {
    w.BeginObject(false).KeyString("date", FormatDayNumber(static_cast<int32_t>(day->date)));
    WriteMinutesOut(w, *day, peak);
    if (withBytesIn) WriteMinutes(w, "bytesInPerMinute", day->bytesInMinutes);
    w.EndObject();
  }
  w.EndArray();
  w.Key("peakMinuteBytesOut").UInt64(peak.bytes);
  WriteMinuteTime(ctx, "peakMinuteAt", peak.unixMinute);
  w.EndObject();
}

}  // namespace tarv::bandwidth
