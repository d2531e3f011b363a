#pragma once

// What an agent knows of its web server for one UTC day besides the access
// logs, the day files that hold it and their readers on agent and server.

#include <cstdint>
#include <string>
#include <vector>

namespace tarv::net {

struct ContextEvent {
  int64_t time = 0;
  std::string kind;  // "rapidFail", "workerTerminated", "workerNotResponding", "recycle", "appError", "dotnetUnhandled"
  std::string appPool;
  uint32_t eventId = 0;
  uint64_t record = 0;
  std::string source;
  std::string detail;
};

struct ContextDeploy {
  int64_t time = 0;
  std::string site;
  std::vector<std::string> files;  // at most 20, relative to the site folder
  uint32_t count = 0;              // every changed file, also those not listed
};

struct ContextCertificate {
  std::string binding;
  std::vector<std::string> sites;
  std::string thumbprint;
  std::string subject;
  int64_t notAfter = 0;  // 0 when the certificate was not found
  std::string error;     // "" or "notInStore"
};

struct ContextDisk {
  std::string path;
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
};

struct ContextSite {
  std::string name;
  std::string appPool;
};

inline constexpr size_t kMinutesPerDay = 1440;

// Per-minute figures of one application pool; -1 is a minute without a sample.
struct PoolSeries {
  std::string name;
  std::string day;  // the day of the document that holds the series; not written
  std::vector<int32_t> cpuPermille = std::vector<int32_t>(kMinutesPerDay, -1);
  std::vector<int32_t> memoryMb = std::vector<int32_t>(kMinutesPerDay, -1);
};

// One machine's context for one UTC day; the machine travels beside it.
struct ServerContext {
  std::string day;
  int64_t updated = 0;
  std::vector<ContextEvent> events;
  std::vector<ContextDeploy> deploys;
  std::vector<ContextCertificate> certificates;
  std::vector<int32_t> cpuPermille = std::vector<int32_t>(kMinutesPerDay, -1);
  std::vector<int32_t> queue = std::vector<int32_t>(kMinutesPerDay, -1);
  std::vector<int32_t> rejected = std::vector<int32_t>(kMinutesPerDay, -1);
  std::vector<ContextDisk> disks;
  std::vector<ContextSite> sites;
  std::vector<PoolSeries> pools;
};

// The stored days of one machine merged.
struct MachineContext {
  std::string machine;
  std::vector<ContextEvent> events;
  std::vector<ContextDeploy> deploys;
  std::vector<ContextCertificate> certificates;
  std::vector<ContextDisk> disks;
  std::vector<ContextSite> sites;
  std::vector<PoolSeries> pools;
  int64_t updated = 0;
};

// What a reader keeps of a day: everything, or all but the per-minute series
// of the machine and its application pools, which the alert rules never read.
enum class ContextParts { Everything, WithoutSeries };

// The "tarvContext" document of one day.
std::string WriteContextJson(const std::string& machine, const ServerContext& context);
bool ParseContextJson(const std::string& text, ServerContext& context, std::string& machine,
                      ContextParts parts = ContextParts::Everything);
// The folder's day file: "context-YYYYMMDD.json".
std::string ContextFilePath(const std::string& folder, const std::string& day);
// With an empty day the list of stored days, else that day's document as
// stored, or "" when the day is malformed or has no file.
std::string StoredContextJson(const std::string& agentStore, const std::string& day);
// The stored days of every machine of the cluster store written since `since`
// (Unix seconds), merged per machine.
std::vector<MachineContext> ReadContexts(const std::string& clusterStore, int64_t since,
                                         ContextParts parts = ContextParts::Everything);
// Checks a received day document and stores it as received; error
// "notAContext", "badToken" (`sender` not empty and the document names
// another machine) or "cannotWrite".
bool StoreReceivedContext(const std::string& clusterStore, const std::string& body, std::string& machine,
                          std::string& error, const std::string& sender = {});

}  // namespace tarv::net
