// The block parser alone (records handed to a search that matches nothing, or
// to an analysis with every group off) and with the full analysis, over IIS
// lines of a realistic mix.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "logs/formats/w3c_fields.h"
#include "logs/lines/block_parser.h"
#include "logs/lines/line_index.h"
#include "logs/query/query.h"
#include "platform/cpu.h"

namespace {

// The names stand in the order in which Text() prints its columns, fifteen of each, because a W3C
// log is read by its #Fields line. A column added or moved in one place has to be changed in the
// other.
const char kFields[] =
    "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
    "cs(Referer) sc-status sc-substatus sc-win32-status time-taken\r\n";

// About 16 MiB of lines in the IIS default layout, with a few thousand
// clients and paths, and the slack the index kernels read past the text.
const std::string& Text() {
  // Built on the first call and shared by all three benchmarks, so they parse the same bytes and
  // the generation stays outside the timed loops.
  static const std::string text = [] {
    std::string out = kFields;
    // A fixed seed for the xorshift steps below gives the same text in each run. It must not be
    // zero, since shifts and xors of zero stay zero.
    uint64_t x = 88172645463325252ULL;
    auto next = [&x] {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      return x;
    };
    const char* agents[] = {
        "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36+(KHTML,+like+Gecko)",
        "Mozilla/5.0+(iPhone;+CPU+iPhone+OS+17_2+like+Mac+OS+X)", "curl/8.4.0", "python-requests/2.31.0"};
    // Each entry fills three columns: status, substatus and Win32 status. None is 599, which is
    // why the search in Parse matches nothing.
    const char* statuses[] = {"200 0 0", "200 0 0", "200 0 0", "304 0 0", "404 0 2", "500 0 0", "301 0 0"};
    uint64_t second = 0;
    while (out.size() < 16u << 20) {
      uint64_t r = next();
      char line[512];
      // Each column takes its own bits of r: the client address uses bits 40 to 51, giving 16 *
      // 256 = 4,096 addresses. The result is used as the length to append, so a line must stay
      // under the 512 bytes of the buffer.
      int n = std::snprintf(
          line, sizeof line,
          "2024-03-11 %02llu:%02llu:%02llu 10.0.0.5 GET /shop/items/%llu.aspx id=%llu 443 - 203.0.%llu.%llu "
          "%s "
          "https://www.example.test/ %s %llu\r\n",
          static_cast<unsigned long long>(second / 3600 % 24),
          static_cast<unsigned long long>(second / 60 % 60), static_cast<unsigned long long>(second % 60),
          static_cast<unsigned long long>(r % 3000), static_cast<unsigned long long>(r >> 20 & 0xFFFF),
          static_cast<unsigned long long>(r >> 40 & 15), static_cast<unsigned long long>(r >> 44 & 255),
          agents[r >> 52 & 3], statuses[(r >> 55) % 7], static_cast<unsigned long long>(r >> 58));
      out.append(line, static_cast<size_t>(n));
      second += (r & 1);
    }
    return out;
  }();
  return text;
}

// kFullAnalysis has no branch in Parse: it is the Analysis left at its defaults.
enum class Consumer { kSearch, kNoGroups, kFullAnalysis };

void Parse(benchmark::State& state, Consumer consumer) {
  const std::string& text = Text();
  // The 64 zero bytes are only there to be read over. ParseBlock gets text.size(), so they are
  // neither parsed nor counted in the throughput.
  std::string block = text + std::string(64, '\0');
  auto parseState = std::make_unique<tarv::ParseState>(
      tarv::IndexKernelForLevel(tarv::platform::BestSimdLevel(tarv::platform::CpuFeatures())));
  tarv::Query none;
  std::string error;
  tarv::ParseQuery("status:599", none, error);
  for (auto _ : state) {
    // A new analysis, format and section list for each pass keeps results from piling up, while
    // parseState is reused so that its allocation is not timed.
    tarv::Analysis analysis;
    if (consumer == Consumer::kSearch) analysis.search = &none;
    // Shifting the last flag up by one and subtracting one sets it and every bit below: a last
    // flag of 8 would give 16 - 1 = 15. This holds only while kSkipSamples is the highest flag.
    if (consumer == Consumer::kNoGroups) analysis.skip = (tarv::kSkipSamples << 1) - 1;  // every group off
    tarv::LineFormat format;
    std::vector<tarv::FieldsSection> sections;
    tarv::ParseBlock(*parseState, block.data(), text.size(), 0, tarv::kNoEndOffset, format, analysis,
                     sections);
    tarv::FlushRecords(*parseState, analysis);
    benchmark::DoNotOptimize(analysis.lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseBlock(benchmark::State& state) { Parse(state, Consumer::kSearch); }
void BM_ParseBlockNoGroups(benchmark::State& state) { Parse(state, Consumer::kNoGroups); }
void BM_ParseBlockWithAnalysis(benchmark::State& state) { Parse(state, Consumer::kFullAnalysis); }

BENCHMARK(BM_ParseBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBlockNoGroups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBlockWithAnalysis)->Unit(benchmark::kMillisecond);

}  // namespace
