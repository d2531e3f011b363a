#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <map>
#include <vector>

#include "agent/agent_state.h"
#include "agent/earlier_summaries.h"
#include "agent/entry_points.h"
#include "agent/file_summary.h"
#include "agent/sources.h"
#include "agent/store.h"
#include "analysis/summary_file.h"
#include "analysis/summary_magic.h"
#include "config/registry.h"
#include "core/files.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "scan/sources.h"

namespace tarv::net {
namespace {

// A register that cannot be saved loses each round's seals: said when that
// starts and when it ends, not every round.
void SayIntegritySave(const std::string& store, const std::string& error) {
  static std::atomic<bool> failing{false};
  if (error.empty() == !failing.load()) return;
  failing = !error.empty();
  if (failing) {
    std::fprintf(stderr, "Tarv: the integrity register of %s cannot be saved (%s); the seals of each round are lost "
                 "until it can\n", VisibleText(store).c_str(), error.c_str());
  } else {
    std::fprintf(stderr, "Tarv: the integrity register of %s is saved again\n", VisibleText(store).c_str());
  }
}

constexpr int64_t kSecondsPerDay = 86400;

struct RoundCounts {
  uint64_t built = 0;
  uint64_t upToDate = 0;
  uint64_t errors = 0;
  std::vector<IntegrityCandidate> candidates;
};

// The name a log's summary goes by in its site's folder: the log's name, or,
// for a log in a subfolder of the source, its path below the source, so that
// two logs of one name in different subfolders keep a summary each.
std::string SummaryLogName(const std::string& sourceFolder, const std::string& logPath) {
  if (logPath.size() > sourceFolder.size() + 1 && logPath.compare(0, sourceFolder.size(), sourceFolder) == 0 &&
      (logPath[sourceFolder.size()] == '/' || logPath[sourceFolder.size()] == '\\')) {
    return logPath.substr(sourceFolder.size() + 1);
  }
  return FileNameOf(logPath);
}

// Rotation renames a log, or compresses it keeping its write time, onto a
// name whose summary is of an older log: such a file keeps a write time older
// than that summary but not its change time. A summary is up to date only
// when its log was neither written nor changed since it was made, and it was
// not written before version 8, which kept far-stamped lines in its totals
// (made again once, on the first round after the upgrade).
bool UpToDate(const std::string& log, int64_t written, const std::string& summary) {
  const int64_t summaryTime = FileModifiedUnix(summary);
  if (summaryTime == 0 || written >= summaryTime) return false;
  platform::FileInfo info;
  return platform::GetFileInfo(log, info) && platform::UnixFromFiletime(info.changedFiletime) < summaryTime &&
         SummaryFileVersion(summary) >= kRowDaysSummaryVersion;
}

// The stop signal asks the round to write no further summary; a duty cycle
// in force pauses first (and a stop ends the pause).
bool MayUpdate() {
  const double pause = DutyCyclePause();
  if (pause > 0 && WaitForStop(pause)) return false;
  return !StopRequested();
}

// Brings the summaries of one source's logs up to date. Once the stop signal
// came, the loop ends at the first log that needs an update.
void SummariseSource(const AgentOptions& options, const AgentSource& source, const SourceSet& logs,
                     const std::string& store, int64_t now, int64_t cutoff, AgentSite& site, RoundCounts& counts) {
  const std::string siteFolder = AgentSiteFolder(store, source.name);
  CreateDirectories(siteFolder);
  const std::string& root = logs.roots.empty() ? source.path : logs.roots[0];
  std::map<std::string, const SourceFile*> listed;
  for (const SourceFile& file : logs.files) {
    listed.emplace(AgentSummaryPath(store, source.name, SummaryLogName(root, file.path)), &file);
  }
  // Read before the first summary of the round changes, so that a log that
  // rotation moved finds the summary it had under its old name.
  std::optional<std::vector<EarlierSummary>> earlier;
  for (const SourceFile& file : logs.files) {
    if (file.isSummary || !file.error.empty()) continue;
    const int64_t mtime = file.lastWrite != 0 ? platform::UnixFromFiletime(file.lastWrite) : now;
    if (mtime < cutoff) continue;
    site.files += 1;
    counts.candidates.push_back({file.path, source.name});
    const std::string summary = AgentSummaryPath(store, source.name, SummaryLogName(root, file.path));
    if (UpToDate(file.path, mtime, summary)) {
      ResumeForwarding(options, source, file, summary);
      counts.upToDate += 1;
      continue;
    }
    if (SkipUnrecognized(file.path, mtime)) {
      site.files -= 1;
      continue;
    }
    if (!MayUpdate()) return;
    if (!earlier) earlier = ListEarlierSummaries(siteFolder, listed);
    std::string error;
    const SummaryUpdate update = UpdateFileSummary(options, source, file, summary, error, &*earlier);
    if (update == SummaryUpdate::kWaiting) continue;  // a copy, counted under its log until that goes
    if (update == SummaryUpdate::kMoved) {
      // Rotation moved it on since the listing: no fault of the log, and no
      // format to note (a log renamed to its name later must not wait).
      site.files -= 1;
    } else if (update == SummaryUpdate::kWritten) {
      counts.built += 1;
      site.builtLastRound += 1;
    } else if (StopRequested()) {
      return;  // the scan was cut short by the stop, not by the log
    } else if (error == "unrecognized format") {
      NoteUnrecognized(file.path, now);
      site.files -= 1;
    } else {
      counts.errors += 1;
      site.error = error;
    }
  }
}

// A site's refusal to read goes to the console when it is new, not every
// round.
void SayNewRefusals(const std::vector<AgentSite>& sites) {
  std::vector<AgentSite> before;
  {
    std::lock_guard<std::mutex> lock(AgentLock());
    before = SharedAgentState().sites;
  }
  for (const AgentSite& site : sites) {
    if (!site.error.starts_with("permission denied: ")) continue;
    const bool said = std::any_of(before.begin(), before.end(), [&site](const AgentSite& earlier) {
      return earlier.name == site.name && earlier.error == site.error;
    });
    if (!said) std::fprintf(stderr, "Tarv: %s: %s\n", site.name.c_str(), site.error.c_str());
  }
}

}  // namespace

int AgentRound(const AgentOptions& options) {
  AgentOptions copy = options;
  if (copy.read.threads < 1) copy.read.threads = 1;
  copy.read.stop = StopFlag();
  const std::string store = !copy.store.empty() ? copy.store : DataFolder("store");
  const double startedSteady = platform::MonotonicSeconds();
  const int64_t now = platform::NowUnix();
  {
    std::lock_guard<std::mutex> lock(AgentLock());
    AgentState& state = SharedAgentState();
    state.options = copy;
    state.store = store;
    state.lastRound.started = now;
  }

  const AgentEntryPoints steps = AgentSteps();
  // Paired before any summary is made, since the pairing may give the agent
  // the name its summaries must carry.
  const bool pushing = !copy.pushUrl.empty() && steps.pushToServer != nullptr &&
                       (steps.pairForPush == nullptr || steps.pairForPush(copy));
  if (steps.forwardRetry != nullptr) steps.forwardRetry();
  std::string iisNote;
  const std::vector<AgentSource> sources = CollectAgentSources(copy, iisNote);
  const int64_t cutoff = now - int64_t{copy.keepDays} * kSecondsPerDay;
  RoundCounts counts;
  std::vector<AgentSite> sites;
  for (const AgentSource& source : sources) {
    AgentSite site{source.name, source.path, source.fromIis, 0, 0, {}};
    SourceSet logs;
    std::string reason;
    if (!ExpandPath(source.path, logs, reason)) {
      platform::FileInfo info;
      const bool exists = platform::GetFileInfo(source.path, info);
      // A folder this account may not read says who may, as the report does.
      site.error = !exists ? (source.fromIis ? "" : "folderNotFound")
                           : (!PermissionDeniedSentence(source.path).empty() ? PermissionDeniedSentence(source.path)
                                                                              : "noLogsInFolder");
      sites.push_back(std::move(site));
      continue;
    }
    // Logs this account may not read are no summary of the site's: said as
    // the report says them, and counted as failed.
    for (SourceFile& file : logs.files) {
      if (file.error.empty() && !PermissionDeniedSentence(file.path).empty()) {
        file.error = kAccessDenied;
        counts.errors += 1;
      }
    }
    SummariseSource(copy, source, logs, store, now, cutoff, site, counts);
    if (std::string refused = AccessDeniedSentence(logs); !refused.empty() && site.error.empty()) {
      site.error = std::move(refused);
    }
    sites.push_back(std::move(site));
  }
  SayNewRefusals(sites);

  if (steps.integrityRound != nullptr) {
    const IntegrityCounts integrity = steps.integrityRound(store, counts.candidates, copy.keepDays);
    if (integrity.changed != 0 || integrity.missing != 0) {
      std::fprintf(stderr, "Tarv: %d log file(s) changed after they were closed, %d gone - see tarv --integrity\n",
                   static_cast<int>(integrity.changed), static_cast<int>(integrity.missing));
    }
    SayIntegritySave(store, integrity.saveError);
  }
  const uint64_t pruned = copy.keepDays > 0 ? PruneStore(store, 1, copy.keepDays) : 0;
  if (copy.context && steps.collectContext != nullptr) {
    std::vector<std::string> logPaths;
    for (const AgentSource& source : sources) logPaths.push_back(source.path);
    steps.collectContext(store, copy.machine.empty() ? MachineName() : copy.machine, logPaths);
  }
  if (pushing) steps.pushToServer(copy, store);

  {
    std::lock_guard<std::mutex> lock(AgentLock());
    AgentState& state = SharedAgentState();
    state.sites = std::move(sites);
    state.iisNote = iisNote;
    LastRound& last = state.lastRound;
    last.number += 1;
    last.built = counts.built;
    last.upToDate = counts.upToDate;
    last.errors = counts.errors;
    last.prunedTotal += pruned;
    last.finished = platform::NowUnix();
    last.seconds = platform::MonotonicSeconds() - startedSteady;
  }
  return static_cast<int>(counts.errors);
}

}  // namespace tarv::net
