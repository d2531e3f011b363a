#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "cluster/cluster_state.h"
#include "cluster/ingest.h"
#include "config/keys.h"
#include "context/context_document.h"
#include "core/files.h"
#include "platform/files/files.h"
#include "core/json_fields.h"
#include "core/json.h"
#include "core/names.h"
#include "core/json_writer.h"
#include "platform/clock.h"

namespace tarv::net {
namespace {

// The machine an agent key was issued to; empty for the server's own key,
// which may deliver for any machine.
std::string SenderMachine(const HttpRequest& request) {
  std::string key = request.Header("x-tarv-token");
  if (key.empty()) key = request.Query("token");
  std::string name;
  if (!FindAgentByKey(key, name)) return {};
  return name;
}

HttpResponse BadToken() { return JsonErrorResponse(401, "badToken", ""); }

// The console hears once when the store's disk fills up and once when it
// takes summaries again.
void SayStoreFull(bool full) {
  static std::atomic<bool> said{false};
  if (said.exchange(full) == full) return;
  if (full) {
    std::fprintf(stderr, "Tarv: the store %s is full: pushed summaries are refused (HTTP 507) until space is freed\n",
                 ClusterStore().c_str());
  } else {
    std::fprintf(stderr, "Tarv: the store %s takes pushed summaries again\n", ClusterStore().c_str());
  }
}

// The bytes of a summary that hold its header.
constexpr uint64_t kPeekBytes = 1048576;

}  // namespace

HttpResponse HandleIngest(const HttpRequest& request) {
  if (request.method != "POST")
    return JsonErrorResponse(405, "methodNotAllowed", "POST a summary to /api/ingest");
  if (ClusterStore().empty())
    return JsonErrorResponse(503, "notACluster", "this Tarv does not collect summaries");
  // A pushed summary arrived in a file of the store. Its head is checked
  // first, so that bytes that are no summary are refused without reading
  // them; a summary is then checked whole, within the memory bound of pushes.
  std::string spooled;
  platform::FileInfo arrived;
  if (!request.bodyFile.empty() && !platform::GetFileInfo(request.bodyFile, arrived))
    return JsonErrorResponse(500, "cannotRead", "the summary that arrived could not be read back");
  const IngestMemory memory(arrived.size);
  if (!request.bodyFile.empty()) {
    SummaryHeader peeked;
    uint64_t lines = 0;
    std::string why;
    if (!ReadWholeFile(request.bodyFile, spooled, kPeekBytes))
      return JsonErrorResponse(500, "cannotRead", "the summary that arrived could not be read back");
    if (!PeekSummaryHeader(spooled, peeked, lines, why)) {
      // Where its head is damaged tells a push cut short from one refused.
      SummaryReader reader(spooled);
      ScanStats counters;
      std::string word;
      const bool headRead = ReadSummaryHeader(reader, counters, peeked, word);
      return JsonErrorResponse(400, why.empty() ? "summaryInvalid" : why,
                               headRead ? "" : "at byte " + std::to_string(reader.Offset()) + ", in the header");
    }
    if (!memory.Taken()) {
      HttpResponse busy = JsonErrorResponse(503, "busy", "the server is checking other large summaries; try again");
      busy.AddHeader("Retry-After", "30");
      return busy;
    }
    if (!ReadWholeFile(request.bodyFile, spooled))
      return JsonErrorResponse(500, "cannotRead", "the summary that arrived could not be read back");
  }
  const std::string& bytes = request.bodyFile.empty() ? request.body : spooled;
  if (bytes.empty()) return JsonErrorResponse(400, "summaryRequired", "");
  const int64_t modified = std::strtoll(request.Query("modified").c_str(), nullptr, 10);
  SummaryHeader header;
  std::string error, detail;
  const std::string sender = SenderMachine(request);
  if (!StoreSummary(bytes, modified, sender, header, error, &detail)) {
    if (error == "badToken") return BadToken();
    if (error == "storeFull") {
      // A machine past its bound has its sentence; a full disk is said here.
      if (!detail.empty()) return JsonErrorResponse(507, error, detail);
      SayStoreFull(true);
      return JsonErrorResponse(507, error, "the server's store is full; the agent keeps the summary and sends it "
                                           "again once space is freed");
    }
    // Where a summary is damaged, or what it asked for, tells a push cut
    // short from one refused.
    return JsonErrorResponse(error == "cannotWrite" ? 500 : 400, error, detail);
  }
  SayStoreFull(false);
  const int64_t now = platform::NowUnix();
  std::lock_guard<std::mutex> hold(ClusterLock());
  if (AgentStatus* agent = PushingAgentStatus(header.machine, !sender.empty())) {
    agent->lastContact = now;
    agent->error.clear();
    ++agent->summariesReceived;
    if (header.madeAt > now) {
      agent->clockSkewSeconds = header.madeAt - now;
      agent->skewKnown = true;
    }
  }
  JsonWriter w;
  w.BeginObject(true).KeyBool("stored", true).KeyString("machine", header.machine).EndObject();
  return JsonResponse(w.TakeText());
}

HttpResponse HandleAgentHeartbeat(const HttpRequest& request) {
  if (request.method != "POST")
    return JsonErrorResponse(405, "methodNotAllowed", "POST the status of an agent");
  JsonValue status;
  std::string error;
  if (!ParseJson(request.body, status, error, false))
    return JsonErrorResponse(400, "notAnAgentStatus", error);
  const JsonValue* machineValue = status.Find("machine");
  if (!status.IsObject() || machineValue == nullptr || machineValue->kind != JsonKind::String ||
      machineValue->text.empty()) {
    return JsonErrorResponse(400, "notAnAgentStatus", "");
  }
  const std::string& machine = machineValue->text;
  // The name becomes a row and, with its summaries, a folder of the store.
  if (std::string fault = NameFault(machine); !fault.empty() || ReservedStoreName(machine)) {
    if (fault.empty()) fault = "the server keeps its own files under this name";
    return JsonErrorResponse(400, "badMachineName", fault);
  }
  const std::string sender = SenderMachine(request);
  if (!sender.empty() && sender != machine) return BadToken();
  const JsonValue* summaries = status.Find("summaries");
  const JsonValue* keepDays = status.Find("keepDays");
  if (summaries != nullptr && keepDays != nullptr) DropUnlistedSummaries(machine, *summaries, Int64Field(keepDays));
  const int64_t now = platform::NowUnix();
  std::lock_guard<std::mutex> hold(ClusterLock());
  AgentStatus* agent = PushingAgentStatus(machine, !sender.empty());
  if (agent == nullptr) return JsonResponse(R"({"ok":true})");
  agent->lastContact = now;
  if (const JsonValue* version = status.Find("version")) agent->version = JsonValue::StringOr(version);
  if (const JsonValue* interval = status.Find("intervalSeconds"))
    agent->intervalSeconds = Int32Field(interval);
  if (const JsonValue* time = status.Find("timeUnix")) RecordClockSkew(*agent, Int64Field(time), now);
  const JsonValue* push = status.Find("push");
  agent->error = push != nullptr ? JsonValue::StringOr(push->Find("error")) : std::string();
  return JsonResponse(R"({"ok":true})");
}

HttpResponse HandleAgentContext(const HttpRequest& request) {
  if (request.method != "POST")
    return JsonErrorResponse(405, "methodNotAllowed", "POST the context of a day");
  const std::string store = ClusterStore();
  if (store.empty()) return JsonErrorResponse(400, "notACluster", "");
  std::string machine;
  std::string error;
  if (!StoreReceivedContext(store, request.body, machine, error, SenderMachine(request))) {
    if (error == "badToken") return BadToken();
    return JsonErrorResponse(400, error.empty() ? "notACluster" : error, "");
  }
  return JsonResponse(R"({"stored":true})");
}

}  // namespace tarv::net
