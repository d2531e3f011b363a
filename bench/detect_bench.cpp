// Cost of recognising a file's format: the detectors on a 64 KiB head, and
// SniffFormat with its file read.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "logs/formats/formats.h"

namespace {

// Ends after the user agent, so that each benchmark can append its own response time. The raw
// strings need the x delimiter because the agent ends in a parenthesis and a quote, which would
// close a plain one.
const std::string kCombined =
    R"x(203.0.113.9 - alice [10/Oct/2024:13:55:36 +0200] "GET /search?q=caf%C3%A9&page=2 HTTP/1.1" 200 5120 )x"
    R"x("https://www.example.test/start" "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)")x";

// Repeats whole lines and never cuts one: with 200 bytes a line, 326 lines of 201 bytes make
// 65,526 of the 65,536 bytes. A line that does not fit even once gives an empty text.
std::string Head(const std::string& line) {
  std::string text;
  while (text.size() + line.size() + 1 <= tarv::kSniffBytes) text += line + "\n";
  return text;
}

// The common case: the first line decides the kind.
void DetectAccessLogFirstLine(benchmark::State& state) {
  // A number as response time on each line, the first included, lets the detector stop there.
  std::string text = Head(kCombined + " 0.004");
  for (auto _ : state) {
    tarv::LineFormat format;
    benchmark::DoNotOptimize(tarv::DetectAccessLog(text, format));
  }
}
BENCHMARK(DetectAccessLogFirstLine);

// The longest walk: every response time is "-", so fifty lines are probed.
void DetectAccessLogFiftyLines(benchmark::State& state) {
  std::string text = Head(kCombined + " -");
  for (auto _ : state) {
    tarv::LineFormat format;
    benchmark::DoNotOptimize(tarv::DetectAccessLog(text, format));
  }
}
BENCHMARK(DetectAccessLogFiftyLines);

void DetectJsonLines(benchmark::State& state) {
  std::string text = Head(
      R"({"time_local":"10/Oct/2024:13:55:36 +0200","remote_addr":"203.0.113.9","request":"GET / HTTP/1.1",)"
      R"("status":"200","body_bytes_sent":"5120","request_time":"0.004","http_user_agent":"curl/8.4.0"})");
  for (auto _ : state) {
    tarv::LineFormat format;
    benchmark::DoNotOptimize(tarv::DetectJsonLines(text, format));
  }
}
BENCHMARK(DetectJsonLines);

void SniffFormatFile(benchmark::State& state, const std::string& text) {
  std::filesystem::path path = std::filesystem::temp_directory_path() / "tarv_detect_bench.log";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // first sniff.
  std::ofstream(path, std::ios::binary) << text;
  for (auto _ : state) benchmark::DoNotOptimize(tarv::SniffFormat(path.string()));
  std::filesystem::remove(path);
}
BENCHMARK_CAPTURE(SniffFormatFile, access_log, Head(kCombined));
// The header lines come on top of a full Head, so the file is slightly longer than kSniffBytes.
// The line ends in "\r" because Head adds the "\n".
BENCHMARK_CAPTURE(
    SniffFormatFile, w3c,
    "#Software: web server\r\n#Version: 1.0\r\n#Date: 2024-01-15 00:00:00\r\n"
    "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
    "cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken\r\n" +
        Head("2024-01-15 00:00:01 10.0.0.5 GET / - 443 - 203.0.113.9 curl/8.4.0 - 200 0 0 15\r"));

}  // namespace
