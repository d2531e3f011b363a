// PrepareReportContext over a large finished analysis: a million distinct
// endpoints and a million distinct clients over a week of realistic traffic.
// Reports the time of one preparation, the peak resident memory of the
// process before and after it, and the bytes the context itself holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "platform/memory.h"
#include "report/context.h"
#include "tests/analysis/record_mix.h"

namespace tarv {
namespace {

constexpr size_t kDistinct = 1000000;
constexpr size_t kChunk = 10000;

// A name without digits, so that the endpoint key keeps it as it is.
std::string Letters(size_t n) {
  std::string name;
  do {
    name += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n != 0);
  return name;
}

// Built in chunks so that only one chunk of record texts lives at a time.
std::unique_ptr<Analysis> BuildAnalysis() {
  auto a = std::make_unique<Analysis>();
  for (size_t start = 0; start < kDistinct; start += kChunk) {
    std::vector<test::RecordFields> specs = test::RealisticMix(kChunk, start + 1, 7);
    test::RecordStore store;
    for (size_t j = 0; j < specs.size(); ++j) {
      size_t i = start + j;
      test::RecordFields& s = specs[j];
      s.stem = "/catalog/" + Letters(i) + "/view";
      s.clientIp = "10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) + "." +
                   std::to_string(i & 255);
      if (i % 4 == 0) s.clientIp = "2001:db8:" + Letters(i % 5000) + "::" + std::to_string(i % 9973);
      s.forwardedFor.clear();
      if (i % 1000 == 0) s.userAgent = "Agent-" + Letters(i) + "/1.0 (compatible; bot)";
      AddRecord(*a, store.Make(std::move(s)));
    }
  }
  FinishAnalysis(*a);
  return a;
}

size_t ContextBytes(const ReportContext& ctx) {
  size_t bytes = sizeof ctx;
  bytes += ctx.userAgents.capacity() * sizeof(UserAgentRow);
  bytes += ctx.clients.capacity() * sizeof(ClientRow);
  bytes += (ctx.probingClients.capacity() + ctx.loginAttackers.capacity() + ctx.highRateClients.capacity()) *
           sizeof(const ClientRow*);
  bytes += ctx.subnets.SlotCount() * sizeof(FlatTable<SubnetStats>::Slot) + ctx.subnets.ArenaBytes();
  bytes += ctx.nodes.capacity() * sizeof(NodeGroup);
  bytes += ctx.referrers.capacity() * sizeof(ReferrerRow);
  bytes += ctx.largeResponses.capacity() * sizeof(LargeResponseRow);
  bytes += ctx.days.capacity() * sizeof(const DayStats*);
  bytes += ctx.timeline.active.capacity() * sizeof(ActiveMinute);
  return bytes;
}

void BM_PrepareReportContext(benchmark::State& state) {
  static const std::unique_ptr<Analysis> analysis = BuildAnalysis();
  const double peakBefore = static_cast<double>(platform::PeakResidentBytes());
  ReportInput input;
  input.analysis = analysis.get();
  input.firstSourceName = "u_ex260130.log";
  ReportOptions options;
  size_t contextBytes = 0;
  for (auto _ : state) {
    ReportContext ctx(input, options);
    PrepareReportContext(ctx);
    contextBytes = ContextBytes(ctx);
    benchmark::DoNotOptimize(ctx.clients.data());
  }
  const double mib = 1024.0 * 1024.0;
  state.counters["endpoints"] = static_cast<double>(analysis->endpoints.count());
  state.counters["clients"] = static_cast<double>(analysis->clients.count());
  state.counters["peakMiBBefore"] = peakBefore / mib;
  state.counters["peakMiBAfter"] = static_cast<double>(platform::PeakResidentBytes()) / mib;
  state.counters["contextMiB"] = static_cast<double>(contextBytes) / mib;
}
BENCHMARK(BM_PrepareReportContext)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tarv
