/*
 * Runs one collection round over day contexts held in a process-wide cache. CollectContext takes
 * the lock for the whole round; the collectors change the cached days and name them in a list of
 * changed days, after which those days are written, the cache is trimmed and old files are
 * removed. ContextForDay does not lock, so its callers depend on the round's lock for both the
 * cache and the references it returns.
 */
#include "context/collection.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "context/certificates.h"
#include "context/context_files.h"
#include "context/counters.h"
#include "context/deploys.h"
#include "context/events.h"
#include "context/workers.h"
#include "core/files.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/files/volumes.h"

namespace tarv::net {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Day files not written for 14 days are removed.
constexpr int64_t kKeepSeconds = 14 * kSecondsPerDay;

std::mutex& ContextLock() {
  // A local static is built at first use, and the language makes that safe when several threads
  // arrive at once.
  static std::mutex lock;
  return lock;
}

// Day to context; std::map keeps references to its entries valid while other
// days come and go.
std::map<std::string, ServerContext>& DayCache() {
  static std::map<std::string, ServerContext> cache;
  return cache;
}

std::vector<ContextSite> SitesOf(const IisConfig& iis) {
  std::vector<ContextSite> sites;
  for (const IisSite& site : iis.sites) {
    sites.push_back({site.name, site.applicationPool.empty() ? std::string("DefaultAppPool") : site.applicationPool});
  }
  return sites;
}

void RemoveOldDayFiles(const std::string& folder, int64_t now) {
  std::vector<platform::DirEntry> entries;
  platform::ListDirectory(folder, entries);
  for (const platform::DirEntry& entry : entries) {
    if (entry.info.isDirectory || !IsContextFileName(entry.name)) continue;
    // Age is judged by the time of the last write, not by the day in the name, so an old day that
    // was changed recently stays.
    if (entry.info.modifiedUnix < now - kKeepSeconds) platform::RemoveFile(folder + "/" + entry.name);
  }
}

}  // namespace

size_t MinuteOfDay(int64_t unixSeconds) {
  const int64_t second = unixSeconds % kSecondsPerDay;
  // The remainder of a negative time is negative in C++. One second before the epoch gives -1,
  // which becomes 86399 and so minute 1439.
  return static_cast<size_t>((second < 0 ? second + kSecondsPerDay : second) / 60);
}

void MarkDayChanged(ChangedDays& changed, const std::string& day) {
  if (std::find(changed.begin(), changed.end(), day) == changed.end()) changed.push_back(day);
}

ServerContext& ContextForDay(const std::string& contextFolder, const std::string& day) {
  auto& cache = DayCache();
  if (const auto held = cache.find(day); held != cache.end()) return held->second;
  ServerContext context;
  context.day = day;
  std::string bytes, machine;
  ServerContext stored;
  // Reading one byte past the limit tells a file of exactly the permitted size from a longer one.
  // A file that is missing, too long or not parseable leaves the empty context of that day, which
  // is cached like any other.
  if (ReadWholeFile(ContextFilePath(contextFolder, day), bytes, kMaxContextFileBytes + 1) &&
      bytes.size() <= kMaxContextFileBytes && ParseContextJson(bytes, stored, machine)) {
    context = std::move(stored);
    // Events are kept in time order; a file edited by hand may not be.
    std::stable_sort(context.events.begin(), context.events.end(),
                     [](const ContextEvent& a, const ContextEvent& b) { return a.time < b.time; });
  }
  return cache.emplace(day, std::move(context)).first->second;
}

std::vector<ContextDisk> CollectDiskSpace(const IisConfig* iis, const std::string& store,
                                          const std::vector<std::string>& logPaths) {
  // The store comes first, so its volume heads the result if its space can be read.
  std::vector<std::string> paths{store};
  paths.insert(paths.end(), logPaths.begin(), logPaths.end());
  if (iis != nullptr) {
    for (const IisSite& site : iis->sites) {
      if (!site.logFolder.empty()) paths.push_back(site.logFolder);
    }
  }
  std::vector<ContextDisk> disks;
  for (const std::string& path : paths) {
    platform::VolumeSpace volume;
    if (!platform::GetVolumeSpace(path, volume)) continue;
    // Paths are compared by volume root, so several folders on one volume give one entry. A path
    // whose volume cannot be read was skipped above.
    const bool known = std::any_of(disks.begin(), disks.end(),
                                   [&volume](const ContextDisk& disk) { return disk.path == volume.root; });
    if (!known) disks.push_back({volume.root, volume.freeBytes, volume.totalBytes});
  }
  return disks;
}

void CollectContext(const std::string& store, const std::string& machine, const std::vector<std::string>& logPaths) {
  std::lock_guard<std::mutex> lock(ContextLock());
  const std::string folder = AgentContextFolder(store);
  CreateDirectories(folder);
  const int64_t now = platform::NowUnix();
  const std::string today = FormatDay(now);
  // Today is in the list from the start and is therefore written each round, even when no event or
  // deploy was found.
  ChangedDays changed{today};

  IisConfig iisConfig;
  std::string iisError;
  // Null stands for an unreadable IIS configuration: certificates then carry no sites, and the
  // day's site list is emptied.
  const IisConfig* iis = ReadIisSites("", iisConfig, iisError) ? &iisConfig : nullptr;

  CollectEvents(folder, changed);
  DetectDeploys(iis, folder, now, changed);
  // This reference is used across several collectors, which relies on the cache being a map and on
  // nothing being erased before the days are written.
  ServerContext& context = ContextForDay(folder, today);
  context.certificates = CollectCertificates(iis);
  SampleCounters(context, now);
  SampleWorkerProcesses(context, now);
  context.disks = CollectDiskSpace(iis, store, logPaths);
  context.sites = iis != nullptr ? SitesOf(*iis) : std::vector<ContextSite>();

  for (const std::string& day : changed) {
    ServerContext& written = ContextForDay(folder, day);
    written.updated = now;
    std::string error;
    WriteFileAtomic(ContextFilePath(folder, day), WriteContextJson(machine, written), error);
  }
  const std::string yesterday = FormatDay(now - kSecondsPerDay);
  auto& cache = DayCache();
  // Day texts must sort in calendar order, as YYYY-MM-DD does: everything before yesterday goes,
  // and yesterday and today stay. Trimming has to follow the writing, since until then a change to
  // an older day exists only in the cache.
  cache.erase(cache.begin(), cache.lower_bound(yesterday));
  RemoveOldDayFiles(folder, now);
}

void ResetContextCollectionForTesting() {
  // Waits for a running round to end, so no collector loses its state midway. The day files stay,
  // and the next use of a day reads its file again.
  std::lock_guard<std::mutex> lock(ContextLock());
  DayCache().clear();
  ResetDeployBaseline();
  ResetCounterSamples();
  ResetWorkerSamples();
}

}  // namespace tarv::net
