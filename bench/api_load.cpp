// The API under load: a server role in this process on 127.0.0.1 and 1, 16,
// 64 and 65 clients (one more than an address's share of connections) that
// each send their next request when the last one is answered. Prints
// requests per second, p50 and p99 of /api/report answered from the cache,
// /api/report made afresh (every request another window), and /api/search
// pages; the requests told 503 (the client then waits as Retry-After asks),
// the failures (any other answer, or none), and the server's resident memory
// after each run.
//   api_load LOG [seconds per case] [port, 18788 when not given]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api/start_server.h"
#include "net/http_client.h"

namespace {

constexpr char kKey[] = "BENCHKEYBENCHKEYBENC";
// Analyses run one at a time and a request waits for those ahead of it
// without limit: the last of 64 uncached reports of a large log waits for 63
// scans, which may take longer than ten minutes.
constexpr int kAnswerMillis = 3600000;

struct Figures {
  size_t requests = 0;
  size_t refused = 0;
  size_t failed = 0;
  double seconds = 0;
  double p50 = 0;
  double p99 = 0;
};

using UrlOf = std::string (*)(const std::string& base, const std::string& log, size_t n);

std::string CachedReport(const std::string& base, const std::string& log, size_t) {
  return base + "/api/report?path=" + tarv::net::UrlEncode(log);
}

// Every request names another start of the window, so none is in the cache.
std::string FreshReport(const std::string& base, const std::string& log, size_t n) {
  char from[40];
  std::snprintf(from, sizeof from, "2000-01-%02zuT%02zu:%02zu", 1 + n / 1440 % 28, n / 60 % 24, n % 60);
  return CachedReport(base, log, n) + "&from=" + from;
}

std::string SearchPage(const std::string& base, const std::string& log, size_t n) {
  return base + "/api/search?path=" + tarv::net::UrlEncode(log) +
         "&query=status:5xx&limit=50&skip=" + std::to_string(n % 20 * 50);
}

// The seconds of a Retry-After header, 0 without one.
int RetryAfterSeconds(const tarv::net::HttpResult& answer) {
  for (const auto& [name, value] : answer.headers) {
    if (name == "retry-after") return std::atoi(value.c_str());
  }
  return 0;
}

// The resident memory of this process, server and clients, in MiB.
double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

Figures Run(const std::string& base, const std::string& log, UrlOf url, int clients, double seconds,
            size_t atMost) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> refused{0};
  std::atomic<size_t> failed{0};
  std::vector<std::vector<double>> latencies(clients);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      while (std::chrono::steady_clock::now() < end) {
        const size_t n = next.fetch_add(1);
        if (n >= atMost) break;
        const auto sent = std::chrono::steady_clock::now();
        const tarv::net::HttpResult answer =
            tarv::net::HttpGet(url(base, log, n), {{"x-tarv-token", kKey}}, kAnswerMillis, {});
        const auto answered = std::chrono::steady_clock::now();
        latencies[c].push_back(std::chrono::duration<double, std::milli>(answered - sent).count());
        if (answer.status == 503 && RetryAfterSeconds(answer) > 0) {
          refused.fetch_add(1);
          std::this_thread::sleep_for(std::chrono::seconds(RetryAfterSeconds(answer)));
        } else if (answer.status != 200) {
          failed.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Figures figures;
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<double> all;
  for (const auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  figures.requests = all.size();
  figures.refused = refused.load();
  figures.failed = failed.load();
  if (!all.empty()) {
    figures.p50 = all[all.size() / 2];
    figures.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: api_load LOG [seconds per case] [port]\n");
    return 2;
  }
  const std::string log = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  tarv::net::ServerOptions options;
  options.serve = true;
  options.agent = true;
  options.tls = false;
  options.audit = false;
  options.bindAddress = "127.0.0.1";
  options.key = kKey;
  options.port = argc > 3 ? std::atoi(argv[3]) : 18788;
  std::string error;
  const int port = tarv::net::StartServer(options, error);
  if (port == 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // The first report fills the cache for the cached case.
  const Figures warm = Run(base, log, CachedReport, 1, 1e9, 1);
  std::printf("first report (scan and cache): %.0f ms\n", warm.p50);
  struct Case {
    const char* name;
    UrlOf url;
    size_t atMost;  // the uncached cases are bounded by scans, not by time
  };
  const Case cases[] = {
      {"report, cached", CachedReport, SIZE_MAX},
      {"report, uncached", FreshReport, 0},
      {"search page", SearchPage, 0},
  };
  std::printf("%-18s %7s %9s %9s %10s %10s %7s %6s %8s\n", "case", "clients", "requests", "req/s", "p50 ms",
              "p99 ms", "refused", "failed", "RSS MiB");
  for (const Case& c : cases) {
    for (int clients : {1, 16, 64, 65}) {
      const size_t atMost = c.atMost != 0 ? c.atMost : static_cast<size_t>(clients);
      const Figures f = Run(base, log, c.url, clients, c.atMost != 0 ? seconds : 1e9, atMost);
      std::printf("%-18s %7d %9zu %9.1f %10.2f %10.2f %7zu %6zu %8.1f\n", c.name, clients, f.requests,
                  f.requests / f.seconds, f.p50, f.p99, f.refused, f.failed, ResidentMiB());
      std::fflush(stdout);
    }
  }
  tarv::net::StopServer();
  return 0;
}
