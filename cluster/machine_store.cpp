/*
 * Bounds what summaries take, on disk for each machine and in memory while pushed ones are
 * checked. Disk use is counted afresh from the store's folders at each question, while memory is a
 * running total that IngestMemory objects add to and give back. The body check asks the disk bound
 * from the declared size and names the folder the body goes to.
 */
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "cluster/cluster_state.h"
#include "cluster/ingest.h"
#include "config/keys.h"
#include "core/files.h"
#include "platform/files/files.h"

namespace tarv::net {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Machines whose full store the console was told of, until a summary of
// theirs is stored again.
std::mutex toldLock;
std::set<std::string> told;

// Takes the cluster mutex, so a caller must not hold it already.
uint64_t StoreBound() {
  std::lock_guard<std::mutex> hold(ClusterLock());
  return Cluster().options.machineStoreBytes;
}

std::mutex memoryLock;
uint64_t memoryTaken = 0;

// Rounds up: 1 byte reads as 1 MiB and 1048577 bytes as 2 MiB.
std::string Mib(uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB"; }

}  // namespace

uint64_t MachineStoreBytes(const std::string& machine) {
  const std::string store = ClusterStore();
  if (store.empty()) return 0;
  uint64_t total = 0;
  std::vector<platform::DirEntry> sites;
  platform::ListDirectory(store + "/" + SafeNamePart(machine), sites);
  for (const platform::DirEntry& site : sites) {
    // Only regular files directly inside a subfolder of the machine's folder count.
    if (!site.info.isDirectory) continue;
    std::vector<platform::DirEntry> files;
    platform::ListDirectory(store + "/" + SafeNamePart(machine) + "/" + site.name, files);
    for (const platform::DirEntry& file : files) {
      if (file.info.isRegular) total += file.info.size;
    }
  }
  return total;
}

bool MachineStoreRoom(const std::string& machine, uint64_t adding, uint64_t replacing, std::string& sentence) {
  const uint64_t bound = StoreBound();
  const uint64_t held = MachineStoreBytes(machine);
  // The subtraction stops at zero, since an unsigned difference would wrap. With 100 held, 30
  // replaced and 50 added, 120 is compared with the bound.
  const uint64_t after = held - std::min(held, replacing) + adding;
  std::lock_guard<std::mutex> hold(toldLock);
  if (after <= bound) {
    told.erase(machine);
    return true;
  }
  sentence = "the summaries of " + machine + " take " + Mib(held) + " of the " + Mib(bound) +
             " the server keeps for one machine, and this one needs " + Mib(adding) +
             "; raise server.machine-mib or let older summaries age out";
  if (told.insert(machine).second) std::fprintf(stderr, "Tarv: the store is full for %s: %s\n", machine.c_str(),
                                                sentence.c_str());
  return false;
}

IngestMemory::IngestMemory(uint64_t bytes) {
  std::lock_guard<std::mutex> hold(memoryLock);
  // With nothing taken, a 600 MiB summary gets in alone; until its share is given back, even 1 MiB
  // more is refused.
  if (memoryTaken == 0 || memoryTaken + bytes <= kIngestMemoryBytes) {
    memoryTaken += bytes;
    bytes_ = bytes;
    taken_ = true;
  }
}

IngestMemory::~IngestMemory() {
  std::lock_guard<std::mutex> hold(memoryLock);
  // A refused share left bytes_ at 0 and so gives back nothing.
  memoryTaken -= bytes_;
}

bool IngestBodyCheck(const std::string& token, uint64_t declared, std::string& folder, HttpResponse& refusal) {
  const std::string store = ClusterStore();
  if (store.empty()) {
    refusal = JsonErrorResponse(503, "notACluster", "this Tarv does not collect summaries");
    return false;
  }
  // An agent's key names its machine, so its room is known before a byte
  // is read; the server's own key may push for any machine, whose room the
  // summary's header tells once it is in.
  std::string machine;
  std::string sentence;
  if (FindAgentByKey(token, machine) ? !MachineStoreRoom(machine, declared, 0, sentence)
                                     : declared > StoreBound()) {
    // Still empty only on the path of the server's own key; MachineStoreRoom fills it when it
    // refuses.
    if (sentence.empty()) sentence = "a summary may take at most " + Mib(StoreBound()) + " (server.machine-mib)";
    refusal = JsonErrorResponse(507, "storeFull", sentence);
    return false;
  }
  folder = store + "/" + kIncomingFolder;
  if (!CreateDirectories(folder)) {
    refusal = JsonErrorResponse(507, "storeFull", "the server cannot write to its store " + store);
    return false;
  }
  return true;
}

}  // namespace tarv::net
