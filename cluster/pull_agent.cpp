#include "cluster/pull_agent.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "agent/protocol.h"
#include "cluster/cluster.h"
#include "cluster/cluster_round.h"
#include "cluster/cluster_state.h"
#include "cluster/entry_points.h"
#include "cluster/ingest.h"
#include "config/keys.h"
#include "context/context_document.h"
#include "core/files.h"
#include "core/json.h"
#include "core/json_fields.h"
#include "core/names.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "platform/files/files.h"

namespace tarv::net {
namespace {

constexpr size_t kDayLength = 10;
constexpr int32_t kHelloTimeoutMs = 5000;
constexpr char kPlainHttpAgent[] = "plainHttpAgent";

bool ParseObject(const std::string& text, JsonValue& out) {
  std::string error;
  return ParseJson(text, out, error, false) && out.IsObject();
}

// The agent answered: contact counts from there, and the error of an
// earlier pull no longer stands while the rest of this one goes on.
void RecordStatus(const AgentSpec& spec, const std::string& machine, const JsonValue& status, int64_t t0,
                  int64_t t1) {
  std::lock_guard<std::mutex> hold(ClusterLock());
  AgentStatus& agent = FindAgentStatus(spec.address, "");
  agent.lastContact = t1;
  agent.pullingSince = t1;
  agent.error.clear();
  agent.machine = machine;
  agent.mode = "pull";
  agent.version = JsonValue::StringOr(status.Find("version"));
  agent.intervalSeconds = Int32Field(status.Find("intervalSeconds"));
  const int64_t timeUnix = Int64Field(status.Find("timeUnix"));
  if (timeUnix != 0) RecordClockSkew(agent, timeUnix, (t0 + t1) / 2);
}

struct PullCounts {
  uint64_t downloaded = 0;
  uint64_t upToDate = 0;
  std::string lastError;
};

void PullSummaries(const std::string& base, const AgentSpec& spec, const CertificatePin& pin,
                   const std::string& machine, const JsonValue& summaries, PullCounts& counts) {
  for (const JsonValue& element : summaries.items) {
    const std::string site = JsonValue::StringOr(element.Find("site"));
    const std::string file = JsonValue::StringOr(element.Find("file"));
    const int64_t modified = Int64Field(element.Find("modified"));
    const uint64_t bytes = UInt64Field(element.Find("bytes"));
    if (file.empty()) continue;
    if (!ModifiedInStoreWindow(modified)) {
      counts.lastError = "summaryModified";
      continue;
    }
    const std::string path = ClusterSummaryPath(machine, site, file);
    platform::FileInfo info;
    if (platform::GetFileInfo(path, info) && info.size == bytes && info.modifiedUnix >= modified) {
      ++counts.upToDate;
      continue;
    }
    if (ClusterStopRequested()) return;
    const HttpResult result =
        SendWireMessage(kSummaryPull, base,
                        "site=" + UrlEncode(site) + "&file=" + UrlEncode(file), spec.key, "", pin, ClusterStopRequested);
    if (result.status != kSummaryPull.wantedStatus) {
      counts.lastError = WireFailureWord(result);
      continue;
    }
    // Only summaries of the machine the agent named are taken from it.
    SummaryHeader header;
    if (StoreSummary(result.body, modified, machine, header, counts.lastError)) ++counts.downloaded;
  }
}

void PullContext(const std::string& base, const AgentSpec& spec, const CertificatePin& pin,
                 const std::string& machine, const std::string& store) {
  const HttpResult list = SendWireMessage(kContextListPull, base, "", spec.key, "", pin, ClusterStopRequested);
  JsonValue doc;
  if (list.status != kContextListPull.wantedStatus || !ParseObject(list.body, doc)) return;
  const JsonValue* days = doc.Find("days");
  if (days == nullptr || days->kind != JsonKind::Array) return;
  const std::string folder = store + "/" + SafeNamePart(machine) + "/_context";
  for (const JsonValue& element : days->items) {
    const std::string day = JsonValue::StringOr(element.Find("day"));
    const int64_t modified = Int64Field(element.Find("modified"));
    if (day.size() != kDayLength) continue;
    const std::string file = ContextFilePath(folder, day);
    if (FileModifiedUnix(file) >= modified) continue;
    if (ClusterStopRequested()) return;
    const HttpResult result = SendWireMessage(kContextDayPull, base, "day=" + day, spec.key, "", pin, ClusterStopRequested);
    if (result.status != kContextDayPull.wantedStatus) continue;
    ServerContext context;
    std::string named;
    if (!ParseContextJson(result.body, context, named) || named != machine || context.day != day) {
      continue;
    }
    std::string stored;
    std::string error;
    if (StoreReceivedContext(store, result.body, stored, error)) SetFileModifiedUnix(file, modified);
  }
}

// An agent started with --no-tls, written without a scheme, is tried over
// https and fails the handshake: a plain answer, asked without the key,
// tells it apart, and the console says once what to write.
std::string TlsFailureWord(const AgentSpec& spec, const std::string& base) {
  if (spec.address.find("://") != std::string::npos || !base.starts_with("https://")) return "tlsFailure";
  const std::string plain = "http://" + base.substr(8);
  if (HttpGet(plain + "/api/hello", {}, kHelloTimeoutMs, {}).status == 0) return "tlsFailure";
  std::string before;
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    before = FindAgentStatus(spec.address, "").error;
  }
  if (before != kPlainHttpAgent) {
    std::fprintf(stderr, "Tarv: %s answers over plain http, not https: write %s in --pull for an agent started "
                 "with --no-tls\n", spec.address.c_str(), plain.c_str());
  }
  return kPlainHttpAgent;
}

// The machine a pulled agent is: the one kept with its address (learned at
// its first contact), else the one it reported earlier in this run; empty
// before its first contact.
std::string KnownMachine(const AgentSpec& spec) {
  std::string known = KeptAgentMachine(spec.address);
  if (!known.empty()) return known;
  std::lock_guard<std::mutex> hold(ClusterLock());
  for (const AgentStatus& agent : Cluster().agents) {
    if (agent.address == spec.address) return agent.machine;
  }
  return {};
}

// An agent's word decides no other machine's data: a status naming another
// machine than the one known for the address is refused, and so is, while
// none is known, a name another machine goes by, the store holds already or
// the name rule refuses. Nothing of a refused contact is kept, so it stays
// refused in later rounds and runs; only an accepted one keeps its name.
bool AcceptMachine(const AgentSpec& spec, const std::string& machine) {
  const std::string known = KnownMachine(spec);
  if (!known.empty()) return machine == known;
  return NameFault(machine).empty() && !ReservedStoreName(machine) && !ClusterKnowsMachine(machine, spec.address) &&
         !StoreHoldsMachine(machine);
}

std::atomic<PullOutagePrinter> outagePrinter{nullptr};

// Says once when pulling the agent begins to fail and once when it goes
// again. A summary that changed while it came is taken at the next pull,
// and an agent over plain http was told what to write already: neither is
// an outage.
void NotePullOutcome(const std::string& address, const std::string& error) {
  static std::mutex lock;
  static std::set<std::string> failing;
  const bool fails = !error.empty() && error != "summaryModified" && error != kPlainHttpAgent;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (fails == (failing.count(address) != 0)) return;
    if (fails) {
      failing.insert(address);
    } else {
      failing.erase(address);
    }
  }
  if (PullOutagePrinter print = outagePrinter.load()) print(address, fails ? error : "");
}

void PullOnce(const AgentSpec& spec);

}  // namespace

void SetPullOutagePrinter(PullOutagePrinter printer) { outagePrinter.store(printer); }

void RememberAgentCertificate(const AgentSpec& spec, const std::string& machine, const std::string& thumbprint) {
  // Only a first contact learns: a kept thumbprint is never replaced here.
  std::string pin = KeptAgentThumbprint(spec.address);
  std::string error;
  if (pin.empty() && UpsertAgentKey(AgentKey{spec.address, spec.key, thumbprint, machine}, error)) {
    std::fprintf(stderr, "Tarv: remembered the certificate of %s (%s)\n", spec.address.c_str(), thumbprint.c_str());
  }
  if (pin.empty()) pin = thumbprint;
  std::lock_guard<std::mutex> hold(ClusterLock());
  for (AgentSpec& pull : Cluster().options.pulls) {
    if (pull.address == spec.address) pull.fingerprint = pin;
  }
}

void PullAgent(const AgentSpec& spec) {
  PullOnce(spec);
  std::string error;
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    error = FindAgentStatus(spec.address, "").error;
  }
  NotePullOutcome(spec.address, error);
}

namespace {

void PullOnce(const AgentSpec& spec) {
  const std::string base = AgentBaseUrl(spec.address);
  if (base.empty()) return SetAgentError(spec, "badAddress");
  const int64_t t0 = platform::NowUnix();
  CertificatePin pin;
  pin.thumbprint = spec.fingerprint;
  const HttpResult status = SendWireMessage(kStatusPull, base, "", spec.key, "", pin, ClusterStopRequested);
  if (status.status == 401) return SetAgentError(spec, "badToken");
  if (status.status == 0 && status.error == "tlsFailure") return SetAgentError(spec, TlsFailureWord(spec, base));
  if (status.status != kStatusPull.wantedStatus) return SetAgentError(spec, WireFailureWord(status));
  const int64_t t1 = platform::NowUnix();
  JsonValue statusDoc;
  if (!ParseObject(status.body, statusDoc) || statusDoc.Find("machine") == nullptr) {
    return SetAgentError(spec, "notAnAgent");
  }
  const std::string machine = JsonValue::StringOr(statusDoc.Find("machine"));
  if (machine.empty()) return SetAgentError(spec, "notAnAgent");
  if (!AcceptMachine(spec, machine)) return SetAgentError(spec, "otherMachine");
  // A certificate is learned only from an agent whose name was accepted.
  if (spec.fingerprint.empty() && !status.thumbprint.empty()) {
    RememberAgentCertificate(spec, machine, status.thumbprint);
    pin.thumbprint = status.thumbprint;
  }
  if (KeptAgentMachine(spec.address).empty()) {
    std::string error;
    KeepAgentMachine(AgentKey{spec.address, spec.key, pin.thumbprint, machine}, error);
  }
  RecordStatus(spec, machine, statusDoc, t0, t1);

  const HttpResult list = SendWireMessage(kManifestPull, base, "", spec.key, "", pin, ClusterStopRequested);
  if (list.status != kManifestPull.wantedStatus) return SetAgentError(spec, WireFailureWord(list));
  JsonValue manifest;
  const JsonValue* summaries = nullptr;
  if (ParseObject(list.body, manifest)) summaries = manifest.Find("summaries");
  if (summaries == nullptr || summaries->kind != JsonKind::Array) return SetAgentError(spec, "badList");
  PullCounts counts;
  PullSummaries(base, spec, pin, machine, *summaries, counts);
  if (const JsonValue* keepDays = statusDoc.Find("keepDays"); keepDays != nullptr && !ClusterStopRequested()) {
    DropUnlistedSummaries(machine, *summaries, Int64Field(keepDays));
  }
  const std::string store = ClusterStore();
  if (!store.empty()) PullContext(base, spec, pin, machine, store);

  std::lock_guard<std::mutex> hold(ClusterLock());
  AgentStatus& agent = FindAgentStatus(spec.address, "");
  agent.lastContact = platform::NowUnix();
  agent.pullingSince = 0;
  agent.error = counts.lastError;
  agent.summariesReceived += counts.downloaded;
  agent.upToDateLastRound = counts.upToDate;
}

}  // namespace

void RegisterPullSteps() {
  ClusterEntryPoints steps = ClusterSteps();
  steps.pullAgent = PullAgent;
  RegisterClusterSteps(steps);
}

}  // namespace tarv::net
