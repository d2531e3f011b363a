// The alert rounds of a server over 1,000 machines of one site, each with
// eight daily summaries (every minute busy), in a scratch store:
//  1. the summaries read and decoded alone, the floor of any first round;
//  2. the first round, which loads every summary into the series cache,
//     while another thread asks for the alert status as /api/alerts does:
//     the longest wait for an answer;
//  3. a following round, in which every summary is unchanged and only the
//     series are summed and the rules judged;
// with the resident memory after each and the peak.
//   alert_round SCRATCH-FOLDER [MACHINES]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "alerts/alerts.h"
#include "bench/log_bytes.h"
#include "analysis/summary_file.h"
#include "bench/bench_args.h"
#include "core/civil.h"
#include "core/files.h"
#include "platform/clock.h"
#include "platform/memory.h"

namespace {

constexpr int kDays = 8;
constexpr uint32_t kLastDay = 20270115;
const int64_t kNow = tarv::DaysFromDate(kLastDay) * 86400 + 86399;

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Megabytes(uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

std::string DaySummary(int machine, uint32_t date) {
  tarv::Analysis analysis;
  tarv::DayStats& day = analysis.days.emplace_back(date);
  for (size_t m = 0; m < tarv::kMinutesPerDay; ++m) {
    day.statusMinutes[m * 6 + 2] = 200;
    day.statusMinutes[m * 6 + 5] = machine == 0 && date == kLastDay && m > 1400 ? 30 : 1;
    analysis.lines += 200 + day.statusMinutes[m * 6 + 5];
    for (uint32_t b = 10; b < 30; ++b) day.latencyMinutes[m][b] = 10;
  }
  tarv::SummaryHeader header;
  header.machine = "web" + std::to_string(machine);
  header.site = "shop";
  header.madeAt = kNow;
  std::string bytes;
  tarv::WriteSummary(analysis, LogBytes(), header, bytes);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (!tarv::bench::CheckPositional(argc, argv, 1, 2, {2}, "alert_round SCRATCH-FOLDER [MACHINES]")) return 2;
  const int machines = argc == 3 ? std::max(2, std::atoi(argv[2])) : 1000;
  const std::string store = std::string(argv[1]) + "/cluster";
  std::vector<std::string> paths;
  for (int i = 0; i < machines; ++i) {
    const std::string folder = store + "/web" + std::to_string(i) + "/shop";
    tarv::CreateDirectories(folder);
    for (int d = kDays - 1; d >= 0; --d) {
      const uint32_t date = tarv::CivilFromDays(tarv::DaysFromDate(kLastDay) - d);
      std::string error;
      paths.push_back(folder + "/u_ex" + std::to_string(date % 1000000) + ".tarvsum");
      if (!tarv::WriteFileAtomic(paths.back(), DaySummary(i, date), error) ||
          !tarv::SetFileModifiedUnix(paths.back(), kNow - 60)) {
        std::fprintf(stderr, "cannot write %s\n", paths.back().c_str());
        return 1;
      }
    }
  }
  tarv::platform::SetClockForTesting(kNow * 1000);
  const uint64_t startResident = tarv::platform::ResidentBytes();

  Clock::time_point start = Clock::now();
  for (const std::string& path : paths) {
    std::string bytes;
    tarv::Analysis analysis;
    tarv::ScanStats counters;
    tarv::SummaryHeader header;
    std::string error;
    if (!tarv::ReadWholeFile(path, bytes) || !tarv::ReadSummary(bytes, analysis, counters, header, error))
      return 1;
  }
  const double readAlone = Millis(Clock::now() - start);

  tarv::net::AlertOptions options;
  options.eventLog = false;
  tarv::net::ConfigureAlerts(options, store);
  std::atomic<bool> evaluating{true};
  double longestStatus = 0;
  uint64_t statusCalls = 0;
  std::thread asker([&] {
    while (evaluating.load()) {
      const Clock::time_point asked = Clock::now();
      tarv::net::AlertsStatusJson();
      longestStatus = std::max(longestStatus, Millis(Clock::now() - asked));
      ++statusCalls;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  start = Clock::now();
  tarv::net::EvaluateAlerts({}, kNow);
  const double first = Millis(Clock::now() - start);
  evaluating = false;
  asker.join();
  const uint64_t firstResident = tarv::platform::ResidentBytes();
  start = Clock::now();
  tarv::net::EvaluateAlerts({}, kNow + 60);
  const double steady = Millis(Clock::now() - start);

  std::printf("machines %d, %d days each: %zu summaries\n", machines, kDays, paths.size());
  std::printf("reading the summaries alone:  %.1f ms\n", readAlone);
  std::printf("first round (loads them):     %.1f ms (%.2fx the reading alone)\n", first, first / readAlone);
  std::printf("status during the first round: longest %.2f ms over %llu calls\n", longestStatus,
              static_cast<unsigned long long>(statusCalls));
  std::printf("round over the cache:         %.1f ms\n", steady);
  std::printf("resident before the rounds:   %.1f MB\n", Megabytes(startResident));
  std::printf("resident after the first:     %.1f MB\n", Megabytes(firstResident));
  std::printf("peak resident memory:         %.1f MB\n", Megabytes(tarv::platform::PeakResidentBytes()));
  const std::string status = tarv::net::AlertsStatusJson();
  std::printf("%s\n", status.substr(0, 600).c_str());
  return 0;
}
