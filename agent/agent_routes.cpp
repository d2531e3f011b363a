/*
 * Serves what the agent has stored: a manifest of the readable summaries, one summary's bytes, a
 * context document and the agent's status. The store path and machine name are copied out under
 * the agent lock, and the disk is read after it is released, so a slow listing does not hold up a
 * round that needs the record. Before a store path is recorded, the manifest is an empty list and
 * a request for a summary or a context day gets a 404.
 */
#include "agent/agent_routes.h"

#include "agent/agent_state.h"
#include "agent/entry_points.h"
#include "agent/store.h"
#include "analysis/summary_file.h"
#include "core/files.h"
#include "core/json_writer.h"
#include "platform/clock.h"

namespace tarv::net {
namespace {

std::string StorePath() {
  std::lock_guard<std::mutex> lock(AgentLock());
  return SharedAgentState().store;
}

}  // namespace

std::string AgentManifestJson() {
  std::string store, machine;
  {
    std::lock_guard<std::mutex> lock(AgentLock());
    const AgentState& state = SharedAgentState();
    store = state.store;
    machine = state.options.machine;
  }
  if (machine.empty()) machine = MachineName();
  JsonWriter w{};
  w.BeginObject(false);
  w.KeyString("machine", machine);
  w.Key("timeUnix").Int64(platform::NowUnix());
  // An empty path means no store is recorded yet; it is written as an empty list without asking
  // for a listing.
  WriteManifestSummaries(w, store.empty() ? std::vector<StoredSummary>() : ListStore(store, 1));
  w.EndObject();
  return w.TakeText();
}

void WriteManifestSummaries(JsonWriter& w, const std::vector<StoredSummary>& list) {
  w.Key("summaries").BeginArray(false);
  for (const StoredSummary& summary : list) {
    if (!summary.error.empty()) continue;
    w.BeginObject(true);
    w.KeyString("site", summary.site);
    w.KeyString("file", summary.file);
    w.Key("bytes").UInt64(summary.bytes);
    w.Key("modified").Int64(summary.modified);
    w.Key("madeAt").Int64(summary.madeAt);
    w.Key("lines").UInt64(summary.lines);
    w.EndObject();
  }
  w.EndArray();
}

std::string AgentContextJson(const std::string& day) {
  const std::string store = StorePath();
  const auto stored = AgentSteps().storedContextJson;
  // A null entry point and an unset store both come out as the empty text that stands for "no such
  // day".
  if (stored == nullptr || store.empty()) return {};
  return stored(store, day);
}

// On false, bytes may still hold the content of the file tried first, so a caller may use bytes
// and modified only after true.
bool ReadStoredSummary(const std::string& site, const std::string& file, std::string& bytes, int64_t& modified) {
  const std::string store = StorePath();
  if (store.empty()) return false;
  // A log read straight from its site's folder is stored under its own name:
  // that file answers without reading the head of every summary in the store,
  // which a server pulling them all would otherwise pay once per summary.
  const std::string likely = AgentSummaryPath(store, site, file);
  SummaryHeader header;
  uint64_t lines = 0;
  std::string error;
  // The header decides, not the path: a file found at the likely place but naming another site or
  // file falls through to the search below.
  if (ReadWholeFile(likely, bytes) && PeekSummaryHeader(bytes, header, lines, error) && header.site == site &&
      header.fileName == file) {
    modified = FileModifiedUnix(likely);
    return true;
  }
  for (const StoredSummary& summary : ListStore(store, 1)) {
    if (!summary.error.empty() || summary.site != site || summary.file != file) continue;
    modified = summary.modified;
    return ReadWholeFile(summary.path, bytes);
  }
  return false;
}

HttpResponse AgentStatusRoute(const HttpRequest&) { return JsonResponse(AgentStatusJson()); }

HttpResponse AgentSummariesRoute(const HttpRequest&) { return JsonResponse(AgentManifestJson()); }

HttpResponse AgentContextRoute(const HttpRequest& request) {
  const std::string day = request.Query("day");
  std::string body = AgentContextJson(day);
  if (body.empty()) return JsonErrorResponse(404, "noSuchDay", day);
  return JsonResponse(std::move(body));
}

HttpResponse AgentSummaryRoute(const HttpRequest& request) {
  const std::string site = request.Query("site");
  const std::string file = request.Query("file");
  std::string bytes;
  int64_t modified = 0;
  // A summary listed in an earlier manifest can be pruned before it is asked for, so this 404 is
  // an ordinary answer.
  if (!ReadStoredSummary(site, file, bytes, modified)) {
    return JsonErrorResponse(404, "noSuchSummary", site + "/" + file);
  }
  HttpResponse response;
  response.status = 200;
  response.contentType = "application/octet-stream";
  response.body = std::move(bytes);
  // The body is the summary's raw bytes, so its write time travels in a header.
  response.AddHeader("X-Tarv-Summary-Modified", std::to_string(modified));
  return response;
}

}  // namespace tarv::net
