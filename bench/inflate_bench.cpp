// Decoding speed of a rotated W3C log of about 100 MB compressed by gzip -6:
// the Inflater as the scan drives it (16 MiB buffer, last 32 KiB kept in front)
// against `gzip -dc` of the same file, timed in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "logs/compressed/inflate.h"

namespace {

namespace fs = std::filesystem;

// A lower bound for the plain text, not for the compressed file: MakeLog stops after the first
// line that reaches it.
constexpr size_t kLogBytes = size_t{100} << 20;

// The fixed seed repeats the same sequence of draws from run to run. Adding or removing one draw
// changes all the text after it, and with it the compressed size.
std::string MakeLog() {
  static const char* const kStems[] = {"/",
                                       "/default.aspx",
                                       "/api/v2/orders",
                                       "/api/v2/customers/search",
                                       "/Account/Login",
                                       "/Content/site.min.css",
                                       "/Scripts/jquery-3.7.1.min.js",
                                       "/images/products/thumb.jpg",
                                       "/signalr/negotiate",
                                       "/health"};
  static const char* const kAgents[] = {
      "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/"
      "121.0.0.0+Safari/537.36",
      "Mozilla/5.0+(Macintosh;+Intel+Mac+OS+X+10_15_7)+AppleWebKit/605.1.15+(KHTML,+like+Gecko)+Version/"
      "17.2+Safari/605.1.15",
      "Mozilla/5.0+(iPhone;+CPU+iPhone+OS+17_2+like+Mac+OS+X)+AppleWebKit/605.1.15+Mobile/15E148",
      "Mozilla/5.0+(compatible;+bingbot/2.0;++http://www.bing.com/bingbot.htm)",
      "okhttp/4.12.0",
      "-"};
  static const char* const kReferers[] = {"-", "https://www.example.com/",
                                          "https://www.example.com/shop/cart", "https://www.google.com/"};
  // Repeated entries act as weights: 200 is drawn 6 times in 12, 304 twice in 12 and the others
  // once each.
  static const int kStatus[] = {200, 200, 200, 200, 200, 200, 304, 304, 302, 401, 404, 500};
  std::mt19937 random(42);
  std::string log;
  // The last line may pass kLogBytes by less than the 1024-byte line buffer, so the string never
  // has to reallocate.
  log.reserve(kLogBytes + 1024);
  log +=
      "#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n#Date: 2024-03-01 "
      "00:00:00\r\n"
      "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
      "cs(Referer) sc-status sc-substatus sc-win32-status sc-bytes time-taken\r\n";
  char line[1024];
  unsigned millis = 0;
  while (log.size() < kLogBytes) {
    // The clock moves 0 to 39 ms a line, so time never runs backwards and about 51 lines share one
    // second.
    millis += random() % 40;
    unsigned second = millis / 1000;
    int status = kStatus[random() % std::size(kStatus)];
    char query[64] = "-";
    if (random() % 3 == 0) {
      std::snprintf(query, sizeof query, "id=%u&page=%u", static_cast<unsigned>(random() % 100000),
                    static_cast<unsigned>(random() % 20));
    }
    // The date and time come from the running second: 90061 gives day 2, 01:01:01. The % 28 keeps
    // the day between 1 and 28.
    int n = std::snprintf(
        line, sizeof line,
        "2024-03-%02u %02u:%02u:%02u 10.20.1.%u %s %s %s 443 %s %u.%u.%u.%u %s %s %d 0 0 %u %u\r\n",
        1 + second / 86400 % 28, second / 3600 % 24, second / 60 % 60, second % 60,
        4 + static_cast<unsigned>(random() % 3), random() % 6 == 0 ? "POST" : "GET",
        kStems[random() % std::size(kStems)], query, random() % 8 == 0 ? "CONTOSO\\jdoe" : "-",
        static_cast<unsigned>(random() % 223 + 1), static_cast<unsigned>(random() % 256),
        static_cast<unsigned>(random() % 256), static_cast<unsigned>(random() % 256),
        kAgents[random() % std::size(kAgents)], kReferers[random() % std::size(kReferers)], status,
        static_cast<unsigned>(200 + random() % 60000), static_cast<unsigned>(random() % 900));
    // snprintf returns the length of the whole line even when it cuts it, so a longer stem or
    // agent must still leave the line under 1024 bytes.
    log.append(line, static_cast<size_t>(n));
  }
  return log;
}

// The compressed log, made once per run in a folder removed at exit.
struct Fixture {
  fs::path folder;
  std::string gzPath;
  // Both benchmarks base their rates on this uncompressed size, and BM_Inflater also checks its
  // output against it.
  uint64_t plainBytes = 0;
  // Stays false unless the gzip command exits with 0; both benchmarks then skip with an error.
  bool ready = false;

  Fixture() {
    // The random number keeps runs at the same time out of each other's folder.
    folder = fs::temp_directory_path() / ("tarv-inflate-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    std::string plainPath = (folder / "u_ex240301.log").string();
    gzPath = plainPath + ".gz";
    {
      std::string log = MakeLog();
      plainBytes = log.size();
      // The temporary stream is closed at the end of this statement, so the text is flushed before
      // gzip reads it. The enclosing block then frees the log's memory.
      std::ofstream(plainPath, std::ios::binary).write(log.data(), static_cast<std::streamsize>(log.size()));
    }
    std::string command = "gzip -6 -c '" + plainPath + "' > '" + gzPath + "'";
    ready = std::system(command.c_str()) == 0;
    fs::remove(plainPath);
  }
  // The error_code overload reports a failed removal without throwing, which would end the program
  // from a destructor.
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

// Built on the first call, before that benchmark's timed loop, and shared by both benchmarks, so
// the log is made and compressed once.
Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// Average seconds per decode, handed from BM_Inflater to BM_GzipDc. It stays 0 if no BM_Inflater
// run completes, and the ratio is then left out; BM_Inflater must therefore be registered first.
double inflaterSeconds = 0;

void BM_Inflater(benchmark::State& state) {
  Fixture& fixture = TheFixture();
  if (!fixture.ready) {
    state.SkipWithError("gzip could not make the file");
    return;
  }
  // Deflate matches reach back at most 32768 bytes, so this much earlier output must stay in front
  // of the new data.
  constexpr uint64_t kHistory = 32768;
  constexpr uint64_t kBuffer = uint64_t{16} << 20;
  // The allocation extends kInflateOverwrite bytes past kBuffer, the limit given to Inflate.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBuffer + tarv::kInflateOverwrite]);
  tarv::Inflater inflater;
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    tarv::InitInflater(inflater);
    if (!inflater.file.Open(fixture.gzPath)) {
      state.SkipWithError("cannot open the file");
      return;
    }
    uint64_t pos = 0;
    int result;
    while ((result = tarv::Inflate(inflater, buffer.get(), pos, kBuffer)) == tarv::kInflateMore) {
      // With pos at 16777216, the last 32768 bytes move to the front and decoding goes on behind
      // them, leaving 16744448 bytes for new output. With less than 32768 bytes so far, all of
      // them stay in place. memmove allows for the two ranges overlapping.
      uint64_t keep = std::min(pos, kHistory);
      std::memmove(buffer.get(), buffer.get() + pos - keep, keep);
      pos = keep;
    }
    // A clean end is not enough: the output size must match too, so a short decode cannot pass as
    // a fast one.
    if (result != tarv::kInflateEnded || inflater.totalBytesOut != fixture.plainBytes) {
      state.SkipWithError(("decoding failed: " + inflater.error).c_str());
      return;
    }
    benchmark::DoNotOptimize(buffer.get());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // The library may call this function several times with growing iteration counts; the last
  // completed call sets the value.
  inflaterSeconds = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(fixture.plainBytes * state.iterations()));
  state.counters["MB/s"] = fixture.plainBytes / 1e6 / inflaterSeconds;
}
BENCHMARK(BM_Inflater)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_GzipDc(benchmark::State& state) {
  Fixture& fixture = TheFixture();
  if (!fixture.ready) {
    state.SkipWithError("gzip could not make the file");
    return;
  }
  // Discarding the output keeps disk writes out of the figure, but starting the shell and gzip is
  // part of it.
  std::string command = "gzip -dc '" + fixture.gzPath + "' > /dev/null";
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("gzip -dc failed");
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double gzipSeconds = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(fixture.plainBytes * state.iterations()));
  state.counters["MB/s"] = fixture.plainBytes / 1e6 / gzipSeconds;
  // How many times faster the Inflater is than gzip -dc on the same file.
  if (inflaterSeconds > 0) state.counters["inflater_vs_gzip"] = gzipSeconds / inflaterSeconds;
}
// Real time is needed because gzip works in a child process, whose CPU time the benchmark's own
// CPU clock would miss. BM_Inflater uses the same settings so that the two compare.
BENCHMARK(BM_GzipDc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
