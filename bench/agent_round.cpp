// The agent round on a busy server: a folder of logs that each grew since the
// last round is brought up to date by reading only the new bytes (and the
// heads), against summarising the same logs whole again; and a round over a
// folder of many logs that did not change at all.
//
// usage: agent_round <log of at least (size + growth) MB> <work folder> [logs=100] [sizeMB=10] [growMB=1]
//                    [unchanged=10000]
// Prints, per round, the wall time and the bytes the process read
// (/proc/self/io rchar).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/agent.h"
#include "agent/store.h"
#include "analysis/summary_file.h"
#include "bench/bench_args.h"
#include "core/files.h"
#include "platform/clock.h"

namespace {

namespace fs = std::filesystem;
using tarv::net::AgentOptions;

uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// The log bytes the summaries of the store say their scans read, together.
uint64_t LogBytesRead(const std::string& store) {
  uint64_t total = 0;
  for (const tarv::net::StoredSummary& summary : tarv::net::ListStore(store, 1)) {
    std::string head;
    if (!tarv::ReadWholeFile(summary.path, head, tarv::net::kSummaryHeadBytes)) continue;
    tarv::SummaryReader reader(head);
    tarv::ScanStats stats;
    tarv::SummaryHeader header;
    std::string error;
    if (tarv::ReadSummaryHeader(reader, stats, header, error)) total += stats.bytesRead;
  }
  return total;
}

struct Measured {
  double seconds;
  uint64_t bytes;
  int errors;
  uint64_t built;
  uint64_t upToDate;
};

Measured Round(const AgentOptions& options) {
  const uint64_t before = BytesRead();
  const auto started = std::chrono::steady_clock::now();
  const int errors = tarv::net::AgentRound(options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const tarv::net::AgentState state = tarv::net::AgentStateCopy();
  return {seconds, BytesRead() - before, errors, state.lastRound.built, state.lastRound.upToDate};
}

void Print(const char* what, const Measured& m, double logMegabytes = -1) {
  std::printf("%-44s %8.3f s %10.1f MB read in all", what, m.seconds, static_cast<double>(m.bytes) / 1048576.0);
  if (logMegabytes >= 0) std::printf(" (%.1f MB of logs)", logMegabytes);
  std::printf("  built %llu  up to date %llu  errors %d\n", static_cast<unsigned long long>(m.built),
              static_cast<unsigned long long>(m.upToDate), m.errors);
  std::fflush(stdout);
}

double Megabytes(uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// The first `bytes` of the text, cut after its last whole line.
std::string_view WholeLines(const std::string& text, uint64_t bytes) {
  return std::string_view(text).substr(0, text.rfind('\n', bytes - 1) + 1);
}

void Write(const std::string& path, std::string_view bytes, bool append) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (!tarv::bench::CheckPositional(argc, argv, 2, 6, {3, 4, 5, 6},
                                    "agent_round LOG WORK-FOLDER [LOGS] [SIZE-MB] [GROW-MB] [UNCHANGED]")) {
    return 2;
  }
  const std::string work = argv[2];
  const int logs = argc > 3 ? std::atoi(argv[3]) : 100;
  const uint64_t size = (argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 10) << 20;
  const uint64_t grow = (argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 1) << 20;
  const int unchanged = argc > 6 ? std::atoi(argv[6]) : 10000;
  std::string text;
  if (!tarv::ReadWholeFile(argv[1], text) || text.size() < size + grow) {
    std::fprintf(stderr, "%s: cannot read %llu bytes\n", argv[1], static_cast<unsigned long long>(size + grow));
    return 1;
  }
  fs::remove_all(work);
  const std::string folder = work + "/logs";
  fs::create_directories(folder);
  const int64_t hourAgo = tarv::platform::NowUnix() - 3600;
  const std::string_view first = WholeLines(text, size);
  const std::string_view grown = WholeLines(text, first.size() + grow);
  for (int i = 0; i < logs; ++i) {
    const std::string log = folder + "/u_ex" + std::to_string(i) + ".log";
    Write(log, first, false);
    tarv::SetFileModifiedUnix(log, hourAgo);
  }

  AgentOptions options;
  options.store = work + "/store";
  options.readIis = false;
  options.context = false;
  options.machine = "bench";
  options.paths = {"web=" + folder};
  std::printf("%d logs of %.1f MB, each growing by %.1f MB\n", logs, static_cast<double>(first.size()) / 1048576.0,
              static_cast<double>(grown.size() - first.size()) / 1048576.0);
  const Measured built = Round(options);
  Print("first round (every log summarised whole)", built, Megabytes(LogBytesRead(options.store)));

  const uint64_t logBytesBefore = LogBytesRead(options.store);
  for (int i = 0; i < logs; ++i) Write(folder + "/u_ex" + std::to_string(i) + ".log", grown.substr(first.size()), true);
  const Measured extended = Round(options);
  Print("round after the growth (extended)", extended, Megabytes(LogBytesRead(options.store) - logBytesBefore));

  // The same growth summarised whole: without the sidecars every log is read
  // again from its start.
  for (int i = 0; i < logs; ++i) {
    const std::string log = folder + "/u_ex" + std::to_string(i) + ".log";
    Write(log, grown, false);
    fs::remove(options.store + "/web/u_ex" + std::to_string(i) + ".log.tarvsum.tail");
  }
  const Measured rebuilt = Round(options);
  Print("the same logs summarised whole", rebuilt, Megabytes(LogBytesRead(options.store)));
  std::printf("extension against rebuild: %.1fx faster, %.1fx fewer bytes read\n",
              rebuilt.seconds / extended.seconds,
              static_cast<double>(rebuilt.bytes) / static_cast<double>(std::max<uint64_t>(extended.bytes, 1)));

  // Many logs that did not change: the round decides from file times alone.
  const std::string many = work + "/many";
  fs::create_directories(many);
  fs::create_directories(options.store + "/many");
  const std::string sample = options.store + "/web/u_ex0.log.tarvsum";
  for (int i = 0; i < unchanged; ++i) {
    const std::string name = "u_ex" + std::to_string(i) + ".log";
    Write(many + "/" + name, WholeLines(text, 300), false);
    tarv::SetFileModifiedUnix(many + "/" + name, hourAgo);
    fs::create_hard_link(sample, options.store + "/many/" + name + ".tarvsum");
  }
  options.paths = {"many=" + many};
  std::printf("%d unchanged logs\n", unchanged);
  Print("round over unchanged logs", Round(options));
  fs::remove_all(work);
  return 0;
}
