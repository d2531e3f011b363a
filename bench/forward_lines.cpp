// Lines per second the forwarder sends over TCP to a receiver on loopback
// that drains its socket as fast as it can: raw and CEF, every line and only
// those matching a query, side by side with one scan of the same log (the
// work the agent does for the same bytes anyway).
//
// usage: forward_lines <log> [query="status:5xx"]
// Prints, per way, the seconds, the lines sent and the lines per second.

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "analysis/analysis.h"
#include "bench/bench_args.h"
#include "forward/forward.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/network/socket.h"
#include "scan/plain_scanner.h"

namespace {

using tarv::net::ForwardCountersNow;

// Accepts connections and reads them to their end, one at a time.
void Drain(const tarv::platform::Socket& listener, const std::atomic<bool>& stop) {
  std::vector<char> buffer(1 << 20);
  while (!stop.load()) {
    if (!tarv::platform::WaitReadable(listener, 50)) continue;
    tarv::platform::Socket connection;
    std::string peer;
    if (tarv::platform::AcceptTcp(listener, connection, peer) != 0) continue;
    connection.SetTimeouts(100, 100);
    for (;;) {
      size_t got = 0;
      const tarv::platform::IoStatus status = connection.Receive(buffer.data(), buffer.size(), got);
      if (status == tarv::platform::IoStatus::Closed || status == tarv::platform::IoStatus::Failed) break;
      if (status == tarv::platform::IoStatus::WantRead && stop.load()) break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || tarv::bench::LooksLikeOption(argv[1])) {
    std::fprintf(stderr, "usage: forward_lines LOG [QUERY]\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::string query = argc > 2 ? argv[2] : "status:5xx";
  tarv::SourceFile file;
  file.path = path;
  uint64_t size = 0;
  {
    tarv::platform::InputFile input;
    if (!input.Open(path) || !input.Size(size)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
  }
  tarv::platform::Socket listener;
  std::string step;
  if (tarv::platform::ListenTcp4("127.0.0.1", 0, 16, listener, step) != 0) return 1;
  const std::string target = "tcp://127.0.0.1:" + std::to_string(tarv::platform::LocalPort(listener));
  std::atomic<bool> stop{false};
  std::thread drain(Drain, std::cref(listener), std::cref(stop));

  {
    tarv::ScanOptions options;
    options.threads = 1;
    tarv::Analysis analysis;
    tarv::ScanStats stats;
    std::string error;
    const double started = tarv::platform::MonotonicSeconds();
    tarv::ScanPlainFile(path, options, analysis, stats, error);
    std::printf("%-22s %8.2f s  (one scan of %.1f MB on one thread)\n", "scan",
                tarv::platform::MonotonicSeconds() - started, size / 1e6);
  }
  struct Way {
    const char* name;
    const char* format;
    bool query;
  };
  const Way ways[] = {
      {"raw", "raw", false}, {"cef", "cef", false}, {"raw, query", "raw", true}, {"cef, query", "cef", true}};
  double rawRate = 0;
  for (const Way& way : ways) {
    std::string error;
    if (!tarv::net::ConfigureForward({target, way.query ? query : "", way.format, "web"}, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      break;
    }
    const uint64_t before = ForwardCountersNow().lines;
    const double started = tarv::platform::MonotonicSeconds();
    tarv::net::ForwardFileRange(file, 0, size, "web");
    const double seconds = tarv::platform::MonotonicSeconds() - started;
    const uint64_t lines = ForwardCountersNow().lines - before;
    const double rate = seconds > 0 ? lines / seconds : 0;
    if (rawRate == 0) rawRate = rate;
    std::printf("%-22s %8.2f s  %10llu lines  %12.0f lines/s  (%.2f of raw)\n", way.name, seconds,
                static_cast<unsigned long long>(lines), rate, rawRate > 0 ? rate / rawRate : 0);
  }
  std::string error;
  tarv::net::ConfigureForward({}, error);
  stop.store(true);
  drain.join();
  return 0;
}
