// The server's cluster under load: a server role in this process on
// 127.0.0.1 with a cluster store in a scratch folder.
//  1. 1,000 summaries (of the given log, one per machine and file) posted to
//     /api/ingest by 16 senders at once: summaries per second, p50 and p99.
//  2. A site's report over 100 machines' summaries of that log (give a log
//     of one day) through /api/report?site=, against the same report made
//     directly from the 100 summary folders, side by side.
//  3. A fleet of 100, then 300, then 1,000 simulated agents (the store's
//     summaries removed before each): every agent pushes one summary through
//     /api/ingest, then CYCLES times every agent pushes it again, changed,
//     a server round runs (pulls, alerts, due reports, review) and the
//     site's report is asked for: push, round and report times and the
//     resident memory after each cycle, against the first cycle's.
//   cluster_ingest LOG SCRATCH-FOLDER [port, 18790 when not given] [CYCLES, 20]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "agent/store.h"
#include "alerts/alerts.h"
#include "analysis/analysis.h"
#include "analysis/summary_file.h"
#include "api/start_server.h"
#include "bench/bench_args.h"
#include "cluster/cluster_round.h"
#include "compliance/register_steps.h"
#include "core/files.h"
#include "logs/query/query.h"
#include "net/http_client.h"
#include "net/request_parser.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/memory.h"
#include "report/service/report_service.h"
#include "scan/scan_driver.h"
#include "scan/sources.h"
#include "schedules/schedules.h"

namespace {

constexpr char kKey[] = "BENCHKEYBENCHKEYBENC";
constexpr int kSenders = 16;
constexpr size_t kSummaries = 1000;
constexpr size_t kMachines = 100;

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool SummaryOfLog(const std::string& log, tarv::Analysis& analysis, tarv::ScanStats& stats) {
  tarv::SourceSet set;
  std::string error;
  if (!tarv::BuildSourceSet({tarv::platform::AbsolutePath(log)}, set, error) ||
      !tarv::AnalyzeSources(set, tarv::ScanOptions(), analysis, stats, error)) {
    std::fprintf(stderr, "cluster_ingest: %s\n", error.c_str());
    return false;
  }
  return true;
}

double Megabytes(uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

std::string SummaryFor(const tarv::Analysis& analysis, const tarv::ScanStats& stats, size_t machine,
                       size_t file, const std::string& site = "shop") {
  tarv::SummaryHeader header;
  header.machine = "web" + std::to_string(machine);
  header.site = site;
  header.fileName = "u_ex" + std::to_string(file) + ".log";
  std::string bytes;
  tarv::WriteSummary(analysis, stats, header, bytes);
  return bytes;
}

void Ingest(const std::string& base, const tarv::Analysis& analysis, const tarv::ScanStats& stats) {
  std::vector<std::string> bodies;
  for (size_t n = 0; n < kSummaries; ++n)
    bodies.push_back(SummaryFor(analysis, stats, n % kMachines, n / kMachines));
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{0};
  std::vector<std::vector<double>> latencies(kSenders);
  const auto start = Clock::now();
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (size_t n = next.fetch_add(1); n < kSummaries; n = next.fetch_add(1)) {
        const auto sent = Clock::now();
        const tarv::net::HttpResult answer =
            tarv::net::SendHttpRequest("POST", base + "/api/ingest?modified=0", &bodies[n],
                                       "application/octet-stream", {{"X-Tarv-Token", kKey}}, 300000, {});
        if (answer.status != 200) failed.fetch_add(1);
        latencies[s].push_back(Millis(Clock::now() - sent));
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  const double seconds = Millis(Clock::now() - start) / 1000;
  std::vector<double> all;
  for (const auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  std::printf(
      "ingest: %zu summaries of %zu bytes from %d senders: %.1f per second, p50 %.2f ms, p99 %.2f ms, "
      "%zu failed\n",
      all.size(), bodies[0].size(), kSenders, all.size() / seconds, all[all.size() / 2],
      all[std::min(all.size() - 1, all.size() * 99 / 100)], failed.load());
}

void SiteReport(const std::string& base, const std::string& store) {
  // The first 100 summaries are file 0 of every machine: one day each.
  std::vector<std::string> folders;
  for (size_t m = 0; m < kMachines; ++m) folders.push_back(store + "/web" + std::to_string(m) + "/shop");
  for (int round = 0; round < 3; ++round) {
    // Every request another window start, so neither side answers from a cache.
    const std::string from = "2000-01-0" + std::to_string(round + 1);
    auto start = Clock::now();
    const tarv::net::HttpResult answer =
        tarv::net::HttpGet(base + "/api/report?site=shop&from=" + from, {{"X-Tarv-Token", kKey}}, 600000, {},
                           tarv::net::kMaxKeyedBodyBytes);
    const double api = Millis(Clock::now() - start);
    tarv::AnalysisJob job{tarv::ScanOptions()};
    tarv::ReportRequest request;
    request.paths = folders;
    tarv::ParseTimeBound(from, false, request.from);
    tarv::ReportResult result;
    start = Clock::now();
    tarv::MakeReportFromPaths(job, result, request);
    const double direct = Millis(Clock::now() - start);
    std::printf(
        "site report over %zu machines: API %.0f ms (status %d), direct %.0f ms (code %d), ratio %.2f\n",
        kMachines, api, answer.status, direct, result.code, api / direct);
  }
}

// Every agent of the fleet posts its summary, made as it is sent, from
// kSenders senders at once; the summaries' write time is `modified`. The
// seconds it took.
double Push(const std::string& base, const tarv::Analysis& analysis, const tarv::ScanStats& stats,
            size_t agents, int64_t modified) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{0};
  const auto start = Clock::now();
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&] {
      for (size_t n = next.fetch_add(1); n < agents; n = next.fetch_add(1)) {
        const std::string body = SummaryFor(analysis, stats, n, 0, "fleet");
        const tarv::net::HttpResult answer = tarv::net::SendHttpRequest(
            "POST", base + "/api/ingest?modified=" + std::to_string(modified), &body,
            "application/octet-stream", {{"X-Tarv-Token", kKey}}, 300000, {});
        if (answer.status != 200) failed.fetch_add(1);
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  if (failed.load() != 0) std::printf("  %zu pushes failed\n", failed.load());
  return Millis(Clock::now() - start) / 1000;
}

void Fleet(const std::string& base, const std::string& store, const tarv::Analysis& analysis,
           const tarv::ScanStats& stats, int cycles) {
  for (const size_t agents : {size_t{100}, size_t{300}, size_t{1000}}) {
    for (const auto& summary : tarv::net::ListStoreFiles(store, 2)) tarv::platform::RemoveFile(summary.path);
    const int64_t now = tarv::platform::NowUnix();
    const double firstPush = Push(base, analysis, stats, agents, now - 7200);
    std::printf("fleet of %zu agents: first push %.2f s (%.0f per second), resident %.1f MB\n", agents,
                firstPush, static_cast<double>(agents) / firstPush,
                Megabytes(tarv::platform::ResidentBytes()));
    uint64_t firstResident = 0;
    uint64_t mostResident = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
      const double push = Push(base, analysis, stats, agents, now - 7200 + cycle);
      auto start = Clock::now();
      tarv::net::ClusterRound();
      const double round = Millis(Clock::now() - start);
      start = Clock::now();
      const tarv::net::HttpResult answer =
          tarv::net::HttpGet(base + "/api/report?site=fleet", {{"X-Tarv-Token", kKey}}, 600000, {},
                             tarv::net::kMaxKeyedBodyBytes);
      const double report = Millis(Clock::now() - start);
      const uint64_t resident = tarv::platform::ResidentBytes();
      if (cycle == 1) firstResident = resident;
      mostResident = std::max(mostResident, resident);
      std::printf(
          "  cycle %2d: push %.2f s, round %.0f ms, report %.0f ms (status %d, %zu bytes), resident %.1f "
          "MB\n",
          cycle, push, round, report, answer.status, answer.body.size(), Megabytes(resident));
    }
    std::printf(
        "fleet of %zu agents: resident after the first cycle %.1f MB, most %.1f MB (%.2fx)\n", agents,
        Megabytes(firstResident), Megabytes(mostResident),
        firstResident == 0 ? 0.0 : static_cast<double>(mostResident) / static_cast<double>(firstResident));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!tarv::bench::CheckPositional(argc, argv, 2, 4, {3, 4},
                                    "cluster_ingest LOG SCRATCH-FOLDER [PORT] [CYCLES]")) {
    return 2;
  }
  // A run takes many minutes: each line shows as it is written.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  tarv::Analysis analysis;
  tarv::ScanStats stats;
  if (!SummaryOfLog(argv[1], analysis, stats)) return 1;
  const std::string store = tarv::platform::AbsolutePath(argv[2]) + "/cluster";
  tarv::net::RegisterAlertsSteps();
  tarv::net::RegisterSchedulesSteps();
  tarv::net::RegisterComplianceSteps();
  tarv::net::ServerOptions options;
  options.serve = true;
  options.tls = false;
  options.audit = false;
  options.bindAddress = "127.0.0.1";
  options.key = kKey;
  options.port = argc > 3 ? std::atoi(argv[3]) : 18790;
  options.clusterOptions.store = store;
  options.clusterOptions.intervalSeconds = 86400;
  std::string error;
  const int port = tarv::net::StartServer(options, error);
  if (port == 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  Ingest(base, analysis, stats);
  SiteReport(base, store);
  Fleet(base, store, analysis, stats, argc > 4 ? std::max(1, std::atoi(argv[4])) : 20);
  tarv::net::StopServer();
  return 0;
}
