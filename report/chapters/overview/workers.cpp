/*
 * Folds the per-minute CPU and memory series of application pools, one series for each day, into
 * one row for each pair of machine and pool. WriteWorkerAggregates turns a series' day into its
 * first second, finds or creates the row of its pair, and adds the minutes that lie within the
 * period. The sums and peaks stay in a local vector until all series are read, and only then are
 * the rows written, in the order their pairs first came up.
 */
#include <algorithm>
#include <string_view>
#include <vector>

#include "core/civil.h"
#include "report/chapters/overview/overview_parts.h"
#include "report/histograms.h"

namespace tarv {
namespace {

// One application pool on one machine, over all its days.
struct WorkerAggregate {
  // The names are views and not copies, so the series they come from must outlive the aggregate.
  std::string_view machine;
  std::string_view appPool;
  double cpuSum = 0;
  uint64_t cpuSamples = 0;
  // -1 stands for no reading yet, so a first reading of 0 still becomes the peak.
  int64_t peakCpu = -1;
  int64_t peakAt = 0;
  int64_t peakMemory = -1;
};

bool ReadDigits(std::string_view text, uint32_t& value) {
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

// The first second of a "yyyy-mm-dd" day; false for a text of another length
// or with other characters where the digits stand.
bool DayStart(std::string_view day, int64_t& start) {
  uint32_t year = 0, month = 0, dayOfMonth = 0;
  if (day.size() != 10 || !ReadDigits(day.substr(0, 4), year) || !ReadDigits(day.substr(5, 2), month) ||
      !ReadDigits(day.substr(8, 2), dayOfMonth)) {
    return false;
  }
  start = DaysFromCivil(static_cast<int32_t>(year), month, dayOfMonth) * 86400;
  return true;
}

// The reference holds only until the next call, since push_back may move the elements.
WorkerAggregate& AggregateOf(std::vector<WorkerAggregate>& aggregates, const ReportWorkerSeries& series) {
  for (WorkerAggregate& aggregate : aggregates) {
    if (aggregate.machine == series.machine && aggregate.appPool == series.appPool) return aggregate;
  }
  aggregates.push_back(WorkerAggregate{series.machine, series.appPool});
  return aggregates.back();
}

void AddSeries(WorkerAggregate& aggregate, const ReportWorkerSeries& series, int64_t dayStart, int64_t from,
               int64_t to) {
  const size_t minutes = std::min(series.cpuPermille.size(), series.memoryMb.size());
  for (size_t i = 0; i < minutes; ++i) {
    const int64_t time = dayStart + 60 * static_cast<int64_t>(i);
    // Both ends of the period count.
    if (time < from || time > to) continue;
    const int32_t cpu = series.cpuPermille[i];
    // A negative CPU value is no sample, but the minute's memory is still looked at below.
    if (cpu >= 0) {
      aggregate.cpuSum += cpu;
      ++aggregate.cpuSamples;
      if (cpu > aggregate.peakCpu) {
        aggregate.peakCpu = cpu;
        aggregate.peakAt = time;
      }
    }
    aggregate.peakMemory = std::max<int64_t>(aggregate.peakMemory, series.memoryMb[i]);
  }
}

}  // namespace

void WriteWorkerAggregates(ReportContext& ctx, int64_t from, int64_t to) {
  std::vector<WorkerAggregate> aggregates;
  for (const ReportWorkerSeries& series : ctx.input->workers) {
    int64_t dayStart = 0;
    if (!DayStart(series.day, dayStart)) continue;
    AddSeries(AggregateOf(aggregates, series), series, dayStart, from, to);
  }
  JsonWriter& w = ctx.writer;
  w.Key("workers").BeginArray(false);
  for (const WorkerAggregate& aggregate : aggregates) {
    if (aggregate.cpuSamples == 0 && aggregate.peakMemory < 0) continue;
    w.BeginObject(true).Key("machine").String(aggregate.machine).Key("appPool").String(aggregate.appPool);
    if (aggregate.cpuSamples > 0) {
      // The values are in thousandths: samples of 100 and 300 average 200, written as 0.2.
      w.KeyDouble("avgCpuShare", aggregate.cpuSum / static_cast<double>(aggregate.cpuSamples) / 1000, 4);
      w.KeyDouble("peakCpuShare", static_cast<double>(aggregate.peakCpu) / 1000, 4);
      w.KeyString("peakAt", FormatIsoTime(aggregate.peakAt));
    }
    if (aggregate.peakMemory >= 0) w.Key("peakMemoryMb").Int64(aggregate.peakMemory);
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace tarv
