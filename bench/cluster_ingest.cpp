// The server's cluster under load: a server role in this process on
// 127.0.0.1 with a cluster store in a scratch folder.
//  1. 1,000 summaries (of the given log, one per machine and file) posted to
//     /api/ingest by 16 senders at once: summaries per second, p50 and p99.
//  2. A site's report over 100 machines' summaries of that log (give a log
//     of one day) through /api/report?site=, against the same report made
//     directly from the 100 summary folders, side by side.
//   cluster_ingest LOG SCRATCH-FOLDER [port, 18790 when not given]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/summary_file.h"
#include "api/start_server.h"
#include "core/files.h"
#include "logs/query.h"
#include "logs/scan_driver.h"
#include "logs/sources.h"
#include "net/http_client.h"
#include "net/request_parser.h"
#include "platform/files.h"
#include "report/service/report_service.h"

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

std::string SummaryFor(const tarv::Analysis& analysis, const tarv::ScanStats& stats, size_t machine,
                       size_t file) {
  tarv::SummaryHeader header;
  header.machine = "web" + std::to_string(machine);
  header.site = "shop";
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cluster_ingest LOG SCRATCH-FOLDER [port]\n");
    return 2;
  }
  tarv::Analysis analysis;
  tarv::ScanStats stats;
  if (!SummaryOfLog(argv[1], analysis, stats)) return 1;
  const std::string store = tarv::platform::AbsolutePath(argv[2]) + "/cluster";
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
  tarv::net::StopServer();
  return 0;
}
