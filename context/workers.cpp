/*
 * Measures the running IIS worker processes and writes each pool's processor share and memory into
 * one minute of the given context. SampleWorkerProcesses keeps the processes with the worker's
 * image name, takes the pool from the command line and sums the figures per pool. A processor
 * share needs two samples, so the counters of each process are held in a static map from one call
 * to the next; the first call after a start or a reset records a share of 0. That map has no lock,
 * so calls must not overlap.
 */
#include "context/workers.h"

#include <map>
#include <vector>

#include "context/collection.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/processes/process_sampling.h"

namespace tarv::net {
namespace {

struct WorkerSample {
  uint64_t processorTime = 0;  // 100-ns units
  uint64_t sampleTime = 0;     // 100-ns units of the monotonic clock
};

// Sums over a pool's workers; `processor` is in thousandths of the whole machine and stays
// unrounded until every worker is added.
struct PoolFigures {
  double processor = 0;
  uint64_t memoryMb = 0;
};

std::map<uint32_t, WorkerSample>& PreviousSamples() {
  static std::map<uint32_t, WorkerSample> samples;
  return samples;
}

std::string WorkerImageName() {
  const auto name = platform::GetEnv("TARV_TEST_WORKER_PROCESS");
  return name && !name->empty() ? *name : std::string("w3wp.exe");
}

// Converting a double beyond the int32_t range is undefined, hence the cap. Callers pass no
// negative value.
int32_t ClampedMinuteValue(double value) {
  return value >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(value);
}

// The reference is good only until another pool is added, since push_back may move the series.
PoolSeries& SeriesOf(ServerContext& context, const std::string& pool) {
  for (PoolSeries& series : context.pools) {
    if (series.name == pool) return series;
  }
  PoolSeries series;
  series.name = pool;
  series.day = context.day;
  context.pools.push_back(std::move(series));
  return context.pools.back();
}

}  // namespace

std::string WorkerCommandLine(uint32_t pid) {
  std::string image, commandLine;
  return platform::ReadProcessImage(pid, image, commandLine) ? commandLine : std::string();
}

std::string AppPoolFromCommandLine(std::string_view commandLine) {
  size_t at = 0;
  while ((at = commandLine.find("-ap ", at)) != std::string_view::npos) {
    // Counts only at the start or after a blank, so an argument that merely ends in "-ap" is not
    // taken for the option.
    if (at == 0 || commandLine[at - 1] == ' ') break;
    at += 1;
  }
  if (at == std::string_view::npos) return {};
  size_t i = at + 4;
  while (i < commandLine.size() && commandLine[i] == ' ') ++i;
  if (i >= commandLine.size()) return {};
  if (commandLine[i] == '"') {
    const size_t close = commandLine.find('"', i + 1);
    if (close == std::string_view::npos) return {};
    return std::string(commandLine.substr(i + 1, close - i - 1));
  }
  const size_t end = commandLine.find(' ', i);
  std::string pool(commandLine.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
  while (!pool.empty() && pool.back() == '"') pool.pop_back();
  return pool;
}

void SampleWorkerProcesses(ServerContext& context, int64_t now) {
  std::vector<uint32_t> pids;
  if (!platform::ListProcessIds(pids)) return;
  const uint64_t sampleTime = static_cast<uint64_t>(platform::MonotonicSeconds() * 1e7);
  const double processors = platform::ProcessorCount();
  const std::string imageName = WorkerImageName();
  std::map<uint32_t, WorkerSample>& previous = PreviousSamples();
  std::map<std::string, PoolFigures> pools;
  std::map<uint32_t, WorkerSample> samples;
  for (uint32_t pid : pids) {
    std::string image, commandLine;
    // A process that ends between the listing and these reads is passed over.
    if (!platform::ReadProcessImage(pid, image, commandLine) || !EqualsIgnoringAsciiCase(image, imageName)) continue;
    const std::string pool = AppPoolFromCommandLine(commandLine);
    platform::ProcessFigures figures;
    if (pool.empty() || !platform::ReadProcessFigures(pid, figures)) continue;
    PoolFigures& sum = pools[pool];
    sum.memoryMb += figures.privateBytes >> 20;
    // A lower processor time means the pid now belongs to another process, and the unsigned
    // difference would wrap; equal sample times would divide by zero. In both cases the worker
    // adds no share this time.
    if (const auto before = previous.find(pid); before != previous.end() && sampleTime > before->second.sampleTime &&
                                                figures.processorTime >= before->second.processorTime) {
      // 30 s of processor time within 60 s on 4 processors: 0.5 / 4 * 1000 = 125.
      sum.processor += static_cast<double>(figures.processorTime - before->second.processorTime) /
                       static_cast<double>(sampleTime - before->second.sampleTime) / processors * 1000;
    }
    samples[pid] = {figures.processorTime, sampleTime};
  }
  // Replacing the whole map also forgets the processes that have ended.
  previous = std::move(samples);
  const size_t minute = MinuteOfDay(now);
  for (const auto& [pool, figures] : pools) {
    PoolSeries& series = SeriesOf(context, pool);
    // Adding 0.5 rounds to the nearest: 125.6 is stored as 126. A later call in the same minute
    // overwrites the value, and a pool without workers is not written at all.
    series.cpuPermille[minute] = ClampedMinuteValue(figures.processor + 0.5);
    series.memoryMb[minute] = ClampedMinuteValue(static_cast<double>(figures.memoryMb));
  }
}

void ResetWorkerSamples() { PreviousSamples().clear(); }

}  // namespace tarv::net
