// The API under load, side by side: two server roles, each in a child
// process of its own on 127.0.0.1, one with the server's memory setting
// (large blocks mapped from the system) and one with the allocator's own
// policy, and 1, 16, 64 and 65 clients (one more than an address's share of
// connections; uncached reports 1 and 16) that each send their next request
// when the last one is answered. Every case runs on one server and then the other, in turns, and
// the whole table runs PASSES times on the same two servers, so that memory
// that creeps from run to run shows. Prints requests per second, p50 and p99
// of /api/report answered from the cache, /api/report made afresh (every
// request another window), and /api/search pages; the requests told 503 (the
// client then waits as Retry-After asks), the failures (any other answer, or
// none), the server's resident memory after each run, and the machine's load.
//   api_load LOG [seconds per case, 10] [port, 18788; the second server the next] [PASSES, 2]
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api/start_server.h"
#include "bench/bench_args.h"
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

// The resident memory of a process, in MiB.
double ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// The machine's load average over the last minute.
double LoadAverage() {
  std::ifstream loadavg("/proc/loadavg");
  double load = 0;
  loadavg >> load;
  return load;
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

struct Server {
  const char* name;
  const char* policy;  // the memory setting the child starts with; null for the server's own
  pid_t pid = 0;
  int stop = -1;  // closed to stop the child
  std::string base;
};

// The child's life: a server role until the parent closes `stop` (or ends).
[[noreturn]] void ServeInChild(const Server& server, int port, int ready, int stop) {
  if (server.policy != nullptr) ::setenv(tarv::net::kServerMemoryVariable, server.policy, 1);
  tarv::net::ServerOptions options;
  options.serve = true;
  options.agent = true;
  options.tls = false;
  options.audit = false;
  options.bindAddress = "127.0.0.1";
  options.key = kKey;
  options.port = port;
  std::string error;
  const int listening = tarv::net::StartServer(options, error);
  if (listening == 0) std::fprintf(stderr, "%s: %s\n", server.name, error.c_str());
  if (::write(ready, &listening, sizeof listening) != sizeof listening || listening == 0) ::_exit(1);
  char byte = 0;
  while (::read(stop, &byte, 1) < 0 && errno == EINTR) {
  }
  tarv::net::StopServer();
  ::_exit(0);
}

// The write ends of the stop pipes the parent holds. A child closes those it
// inherited: while a later child holds an earlier child's end, that child
// never sees its pipe close and never stops.
std::vector<int>& StopEnds() {
  static std::vector<int> ends;
  return ends;
}

// Forks the server's child; false when it did not start.
bool Start(Server& server, int port) {
  int ready[2];
  int stop[2];
  if (::pipe(ready) != 0 || ::pipe(stop) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(ready[0]);
    ::close(stop[1]);
    for (const int end : StopEnds()) ::close(end);
    ServeInChild(server, port, ready[1], stop[0]);
  }
  ::close(ready[1]);
  ::close(stop[0]);
  int listening = 0;
  const bool started = ::read(ready[0], &listening, sizeof listening) == sizeof listening && listening != 0;
  ::close(ready[0]);
  server.pid = pid;
  server.stop = stop[1];
  StopEnds().push_back(stop[1]);
  server.base = "http://127.0.0.1:" + std::to_string(listening);
  return started;
}

void Stop(Server& server) {
  if (server.pid == 0) return;
  ::close(server.stop);
  int status = 0;
  ::waitpid(server.pid, &status, 0);
  server.pid = 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!tarv::bench::CheckPositional(argc, argv, 1, 4, {2, 3, 4},
                                    "api_load LOG [SECONDS-PER-CASE] [PORT] [PASSES]")) {
    return 2;
  }
  const std::string log = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  const int port = argc > 3 ? std::atoi(argv[3]) : 18788;
  const int passes = argc > 4 ? std::max(1, std::atoi(argv[4])) : 2;
  // Forked before this process starts a thread of its own.
  Server servers[] = {{"mapped", nullptr, 0, -1, {}}, {"heap", tarv::net::kServerMemoryHeap, 0, -1, {}}};
  bool started = true;
  for (int s = 0; s < 2; ++s) started = started && Start(servers[s], port + s);
  if (!started) {
    for (Server& server : servers) Stop(server);
    return 1;
  }
  for (Server& server : servers) {
    // The first report fills the cache for the cached case.
    const Figures warm = Run(server.base, log, CachedReport, 1, 1e9, 1);
    std::printf("%s: first report (scan and cache) %.0f ms, resident %.1f MiB\n", server.name, warm.p50,
                ResidentMiB(server.pid));
  }
  struct Case {
    const char* name;
    UrlOf url;
    size_t atMost;  // the uncached cases are bounded by scans, not by time
    std::vector<int> clients;
  };
  // Uncached reports wait for one another's scans: 64 of them measure that
  // queue, minutes long, and nothing of the server.
  const Case cases[] = {
      {"report, cached", CachedReport, SIZE_MAX, {1, 16, 64, 65}},
      {"report, uncached", FreshReport, 0, {1, 16}},
      {"search page", SearchPage, 0, {1, 16, 64, 65}},
  };
  for (int pass = 1; pass <= passes; ++pass) {
    std::printf("pass %d, load average %.1f\n", pass, LoadAverage());
    std::printf("%-18s %-7s %7s %9s %9s %10s %10s %7s %6s %8s %5s\n", "case", "server", "clients", "requests",
                "req/s", "p50 ms", "p99 ms", "refused", "failed", "RSS MiB", "load");
    int turn = 0;
    for (const Case& c : cases) {
      for (const int clients : c.clients) {
        // Which server goes first alternates, so that neither always meets
        // the machine as the other left it.
        for (int i = 0; i < 2; ++i) {
          const Server& server = servers[(turn + i) % 2];
          const size_t atMost = c.atMost != 0 ? c.atMost : static_cast<size_t>(clients);
          const Figures f = Run(server.base, log, c.url, clients, c.atMost != 0 ? seconds : 1e9, atMost);
          std::printf("%-18s %-7s %7d %9zu %9.1f %10.2f %10.2f %7zu %6zu %8.1f %5.1f\n", c.name, server.name,
                      clients, f.requests, f.requests / f.seconds, f.p50, f.p99, f.refused, f.failed,
                      ResidentMiB(server.pid), LoadAverage());
          std::fflush(stdout);
        }
        ++turn;
      }
    }
  }
  // An idle server gives back what the requests freed.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  for (const Server& server : servers) {
    std::printf("%s: resident after an idle minute %.1f MiB\n", server.name, ResidentMiB(server.pid));
  }
  std::fflush(stdout);
  for (Server& server : servers) Stop(server);
  return 0;
}
