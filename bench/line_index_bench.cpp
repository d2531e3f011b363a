// Throughput of the three index kernels in GB/s (bytes of log text indexed per
// second), on one 256 KiB window that stays in cache and on a 16 MiB block
// indexed window by window as the block parser does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logs/lines/line_index.h"
#include "platform/cpu.h"

namespace {

constexpr size_t kWindowBytes = 4096 * 64;

// W3C-like lines, so the masks are as dense as in a real log.
std::vector<char> LogText(size_t bytes) {
  const std::string lines[] = {
      "2024-01-15 00:00:01 10.0.0.5 GET /default.aspx - 443 - 203.0.113.9 "
      "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64) - 200 0 0 15\r\n",
      "2024-01-15 00:00:02 10.0.0.5 POST /api/orders id=17&x=1 443 CORP\\alice 198.51.100.20 okhttp/4.9.0 "
      "https://www.example.test/ 201 0 0 152\r\n",
      "2024-01-15 00:00:03 10.0.0.5 GET /images/logo.png - 443 - 198.51.100.21 curl/8.4.0 - 304 0 0 1\r\n",
  };
  std::vector<char> text;
  text.reserve(bytes + 64);
  for (size_t i = 0; text.size() < bytes; ++i) {
    const std::string& line = lines[i % 3];
    text.insert(text.end(), line.begin(), line.end());
  }
  text.resize(bytes + 64, '\0');  // slack the kernels may read
  return text;
}

bool Available(uint32_t level) {
  const tarv::platform::CpuFlags& flags = tarv::platform::CpuFeatures();
  return level == 0 || (level == 1 && flags.avx2) || (level == 2 && flags.avx512bw);
}

void IndexWindow(benchmark::State& state) {
  uint32_t level = static_cast<uint32_t>(state.range(0));
  if (!Available(level)) {
    state.SkipWithError("kernel not available on this processor");
    return;
  }
  tarv::IndexKernel kernel = tarv::IndexKernelForLevel(level);
  std::vector<char> text = LogText(kWindowBytes);
  std::vector<uint64_t> separators(4096), newlines(4096);
  for (auto _ : state) {
    kernel(text.data(), 4096, separators.data(), newlines.data());
    benchmark::DoNotOptimize(separators.data());
    benchmark::DoNotOptimize(newlines.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWindowBytes));
  state.SetLabel(tarv::SimdLevelName(level));
}
BENCHMARK(IndexWindow)->Arg(2)->Arg(1)->Arg(0);

void IndexBlock16MiB(benchmark::State& state) {
  uint32_t level = static_cast<uint32_t>(state.range(0));
  if (!Available(level)) {
    state.SkipWithError("kernel not available on this processor");
    return;
  }
  constexpr size_t kBlockBytes = 16u << 20;
  tarv::IndexKernel kernel = tarv::IndexKernelForLevel(level);
  std::vector<char> text = LogText(kBlockBytes);
  std::vector<uint64_t> separators(4096), newlines(4096);
  for (auto _ : state) {
    for (size_t offset = 0; offset < kBlockBytes; offset += kWindowBytes) {
      kernel(text.data() + offset, 4096, separators.data(), newlines.data());
      benchmark::DoNotOptimize(separators.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
  state.SetLabel(tarv::SimdLevelName(level));
}
BENCHMARK(IndexBlock16MiB)->Arg(2)->Arg(1)->Arg(0);

}  // namespace
