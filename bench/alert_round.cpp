// One alert round of a server over 100 machines of one site, each with a
// summary of a whole day (every minute busy), in a scratch store:
//  1. the first round, which reads and decodes every summary into the cache,
//     beside reading and decoding the same summaries alone, and beside that
//     reading with each day's latency pages kept as the cache keeps them;
//  2. a following round, in which every summary is unchanged and only the
//     series are summed and the rules judged;
// with the peak resident memory after both.
//   alert_round SCRATCH-FOLDER
#include <chrono>
#include <cstdio>
#include <string>

#include "alerts/alerts.h"
#include "analysis/summary_file.h"
#include "core/civil.h"
#include "core/files.h"
#include "platform/clock.h"
#include "platform/memory.h"

namespace {

constexpr int kMachines = 100;
constexpr uint32_t kDay = 20270115;
constexpr int64_t kNow = tarv::DaysFromDate(kDay) * 86400 + 86399;

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string DaySummary(int machine) {
  tarv::Analysis analysis;
  tarv::DayStats& day = analysis.days.emplace_back(kDay);
  for (size_t m = 0; m < tarv::kMinutesPerDay; ++m) {
    day.statusMinutes[m * 6 + 2] = 200;
    day.statusMinutes[m * 6 + 5] = machine == 0 && m > 1400 ? 30 : 1;
    for (uint32_t b = 10; b < 30; ++b) day.latencyMinutes[m][b] = 10;
  }
  tarv::SummaryHeader header;
  header.machine = "web" + std::to_string(machine);
  header.site = "shop";
  header.madeAt = kNow;
  std::string bytes;
  tarv::WriteSummary(analysis, tarv::ScanStats{}, header, bytes);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: alert_round SCRATCH-FOLDER\n");
    return 2;
  }
  const std::string store = std::string(argv[1]) + "/cluster";
  std::vector<std::string> paths;
  for (int i = 0; i < kMachines; ++i) {
    const std::string folder = store + "/web" + std::to_string(i) + "/shop";
    tarv::CreateDirectories(folder);
    std::string error;
    paths.push_back(folder + "/u_ex270115.tarvsum");
    if (!tarv::WriteFileAtomic(paths.back(), DaySummary(i), error) ||
        !tarv::SetFileModifiedUnix(paths.back(), kNow - 60)) {
      std::fprintf(stderr, "cannot write %s\n", paths.back().c_str());
      return 1;
    }
  }
  tarv::platform::SetClockForTesting(kNow * 1000);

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

  // The same, keeping every day's latency pages as the series cache must:
  // the floor of a first round, since that memory is touched fresh.
  std::vector<decltype(tarv::DayStats::latencyMinutes)> kept;
  start = Clock::now();
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string bytes;
    tarv::Analysis analysis;
    tarv::ScanStats counters;
    tarv::SummaryHeader header;
    std::string error;
    if (!tarv::ReadWholeFile(paths[i], bytes) || !tarv::ReadSummary(bytes, analysis, counters, header, error))
      return 1;
    for (tarv::DayStats& day : analysis.days) kept.push_back(std::move(day.latencyMinutes));
  }
  const double readKeeping = Millis(Clock::now() - start);
  kept.clear();

  tarv::net::AlertOptions options;
  options.eventLog = false;
  tarv::net::ConfigureAlerts(options, store);
  start = Clock::now();
  tarv::net::EvaluateAlerts({}, kNow);
  const double first = Millis(Clock::now() - start);
  start = Clock::now();
  tarv::net::EvaluateAlerts({}, kNow + 60);
  const double cached = Millis(Clock::now() - start);

  std::printf("machines %d, one day each\n", kMachines);
  std::printf("reading the summaries alone: %.1f ms\n", readAlone);
  std::printf("reading them, keeping pages: %.1f ms\n", readKeeping);
  std::printf("first round (reads them):     %.1f ms (%.2fx the reading alone, %.2fx reading and keeping)\n",
              first, first / readAlone, first / readKeeping);
  std::printf("round over the cache:         %.1f ms (%.2fx the reading alone)\n", cached,
              cached / readAlone);
  std::printf("peak resident memory:         %.1f MB\n",
              static_cast<double>(tarv::platform::PeakResidentBytes()) / 1048576.0);
  std::printf("%s\n", tarv::net::AlertsStatusJson().c_str());
  return 0;
}
