#include <algorithm>

#include "context/context_document.h"
#include "context/context_files.h"
#include "core/files.h"
#include "core/names.h"
#include "platform/files/files.h"

namespace tarv::net {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// The names of the day files in a context folder written since `notBefore`,
// in name order.
std::vector<std::string> DayFilesSince(const std::string& folder, int64_t notBefore) {
  std::vector<platform::DirEntry> entries;
  platform::ListDirectory(folder, entries);
  std::vector<std::string> names;
  for (const platform::DirEntry& entry : entries) {
    if (entry.info.isDirectory || !IsContextFileName(entry.name)) continue;
    if (entry.info.modifiedUnix >= notBefore) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void MergeDay(ServerContext& day, int64_t since, MachineContext& record) {
  for (ContextEvent& event : day.events) {
    if (event.time >= since) record.events.push_back(std::move(event));
  }
  for (ContextDeploy& deploy : day.deploys) {
    if (deploy.time >= since) record.deploys.push_back(std::move(deploy));
  }
  for (PoolSeries& pool : day.pools) record.pools.push_back(std::move(pool));
  if (day.updated < record.updated) return;
  record.updated = day.updated;
  // The newest day's lists stand even when empty: a binding or a volume that
  // is gone must not be judged from an older day for ever.
  record.certificates = std::move(day.certificates);
  record.disks = std::move(day.disks);
  if (!day.sites.empty()) record.sites = std::move(day.sites);
}

}  // namespace

std::vector<MachineContext> ReadContexts(const std::string& clusterStore, int64_t since, ContextParts parts) {
  std::vector<MachineContext> result;
  std::vector<platform::DirEntry> machines;
  platform::ListDirectory(clusterStore, machines);
  for (const platform::DirEntry& machineFolder : machines) {
    if (!machineFolder.info.isDirectory || machineFolder.name.empty() || machineFolder.name[0] == '.') continue;
    const std::string folder = clusterStore + "/" + machineFolder.name + "/_context";
    MachineContext record;
    for (const std::string& name : DayFilesSince(folder, since - kSecondsPerDay)) {
      std::string bytes;
      if (!ReadWholeFile(folder + "/" + name, bytes, kMaxContextFileBytes + 1) ||
          bytes.size() > kMaxContextFileBytes) {
        continue;
      }
      ServerContext day;
      std::string machine;
      if (!ParseContextJson(bytes, day, machine, parts)) continue;
      record.machine = machine;
      MergeDay(day, since, record);
    }
    if (!record.machine.empty()) result.push_back(std::move(record));
  }
  return result;
}

bool StoreReceivedContext(const std::string& clusterStore, const std::string& body, std::string& machine,
                          std::string& error, const std::string& sender) {
  machine.clear();
  ServerContext context;
  // The size first, so that no sender makes the server parse more.
  // The machine becomes a folder beside the server's own files.
  if (body.size() > kMaxContextFileBytes || !ParseContextJson(body, context, machine) || machine.empty() ||
      !NameFault(machine).empty() || ReservedStoreName(machine) || !IsContextDayText(context.day)) {
    error = "notAContext";
    return false;
  }
  if (!sender.empty() && sender != machine) {
    error = "badToken";
    return false;
  }
  const std::string folder = clusterStore + "/" + SafeNamePart(machine) + "/_context";
  if (!CreateDirectories(folder)) {
    error = "cannotWrite";
    return false;
  }
  return WriteFileAtomic(ContextFilePath(folder, context.day), body, error);
}

}  // namespace tarv::net
