/*
 * Delivers the agent's store to its server, one push at a time. A push pairs if it must, probes
 * with the key, and only after the wanted answer sends the heartbeat, the summaries and, if
 * enabled, the context days. What was delivered is remembered in two ways: summaries by marker
 * files that outlast a restart, context days in memory alone. The result gathers in an Outcome and
 * reaches the agent record in one update at the end.
 */
#include "agent/push.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/entry_points.h"
#include "agent/protocol.h"
#include "agent/store.h"
#include "analysis/analysis.h"
#include "analysis/summary_file.h"
#include "config/keys.h"
#include "core/files.h"
#include "core/json.h"
#include "core/json_fields.h"
#include "platform/clock.h"

namespace tarv::net {
namespace {

// Day to the modified value the server last accepted; only the agent thread
// (or the command line's single round) touches it.
std::map<std::string, int64_t>& PushedContextDays() {
  static std::map<std::string, int64_t> days;
  return days;
}

std::string MarkerPath(const StoredSummary& summary) { return summary.path + ".sent"; }

// The marker's own modification time decides, not the text in it: a summary rewritten later than
// its marker goes up again.
bool NeedsUpload(const StoredSummary& summary) {
  return FileModifiedUnix(MarkerPath(summary)) < summary.modified;
}

// For a push that ends at the probe: nothing is uploaded then, so the waiting summaries are
// counted from the store.
uint64_t CountPending(const std::string& store) {
  uint64_t pending = 0;
  for (const StoredSummary& summary : ListStore(store, 1)) {
    if (summary.error.empty() && NeedsUpload(summary)) ++pending;
  }
  return pending;
}

// What one push did. `pending` holds summaries found waiting and not finished; the refused pair is
// filled only by a 4xx answer to a summary.
struct Outcome {
  uint64_t pending = 0;
  uint64_t sent = 0;
  std::string error;
  std::string refusedFile;
  std::string refusedAnswer;
};

// The code of a server's error answer ({"error":"summaryVersion",...}), or
// empty.
std::string AnswerCode(const HttpResult& result) {
  JsonValue answer;
  std::string parseError;
  if (!ParseJson(result.body, answer, parseError, false) || !answer.IsObject()) return "";
  return JsonValue::StringOr(answer.Find("error"));
}

// A summary made before a pairing renamed the agent carries its old name,
// which the server refuses from the paired key: it travels under the name
// the agent has now.
bool UnderName(std::string& bytes, const std::string& machine) {
  // The whole summary is read and written anew, in memory only: the stored file keeps its old
  // name. On false the caller leaves the summary out of this push.
  Analysis analysis;
  ScanStats stats;
  SummaryHeader header;
  std::string error;
  if (!ReadSummary(bytes, analysis, stats, header, error)) return false;
  FinishAnalysis(analysis);
  header.machine = machine;
  return WriteSummary(analysis, stats, header, bytes);
}

void UploadSummaries(const std::string& base, const std::string& key, const std::string& store,
                     const std::string& machine, const CertificatePin& pin, Outcome& outcome) {
  for (const StoredSummary& summary : ListStore(store, 1)) {
    if (!summary.error.empty() || !NeedsUpload(summary)) continue;
    // Counted before the file is read and taken off only once the marker is written, so a summary
    // that cannot be read or renamed stays pending while the loop goes on to the next.
    ++outcome.pending;
    std::string bytes;
    if (!ReadWholeFile(summary.path, bytes)) continue;
    if (summary.machine != machine && !UnderName(bytes, machine)) continue;
    const std::string modified = std::to_string(summary.modified);
    const HttpResult result = SendWireMessage(kSummaryUpload, base, "modified=" + modified, key, bytes, pin);
    if (result.status != kSummaryUpload.wantedStatus) {
      // The first failed upload ends the loop; the summaries after it wait for a later push.
      outcome.error = WireFailureWord(result);
      // A summary the server will not take is named with its answer: a
      // server older than the agent answers "summaryVersion".
      if (result.status >= 400 && result.status < 500) {
        outcome.refusedFile = summary.site + "/" + summary.file;
        outcome.refusedAnswer = AnswerCode(result);
      }
      return;
    }
    // Counted as soon as the server took it, even if writing the marker then fails.
    ++outcome.sent;
    std::string writeError;
    if (!WriteFileAtomic(MarkerPath(summary), modified, writeError)) {
      // Without its marker the summary goes again every round while the
      // push would say all went well.
      std::fprintf(stderr, "Tarv: cannot write %s: %s\n", MarkerPath(summary).c_str(), writeError.c_str());
      outcome.error = "cannotWrite";
      return;
    }
    --outcome.pending;
  }
}

void UploadContext(const std::string& base, const std::string& key, const std::string& store,
                   const CertificatePin& pin) {
  // The step has two uses: with an empty day it gives the list of days, with a day that day's
  // document. While no such step is registered, no context is sent.
  const auto stored = AgentSteps().storedContextJson;
  if (stored == nullptr) return;
  JsonValue list;
  std::string parseError;
  if (!ParseJson(stored(store, ""), list, parseError, false) || !list.IsObject()) return;
  const JsonValue* days = list.Find("days");
  if (days == nullptr || days->kind != JsonKind::Array) return;
  for (const JsonValue& element : days->items) {
    const std::string day = JsonValue::StringOr(element.Find("day"));
    const int64_t modified = Int64Field(element.Find("modified"));
    if (day.empty()) continue;
    // A reference into the map: a day not seen before starts at 0, and the assignment below
    // records it. Only the wanted status does so, so a refused day is tried again at the next
    // push; its failure does not enter the push status.
    int64_t& accepted = PushedContextDays()[day];
    if (accepted >= modified) continue;
    const HttpResult result = SendWireMessage(kContextUpload, base, "", key, stored(store, day), pin);
    if (result.status == kContextUpload.wantedStatus) accepted = modified;
  }
}

std::atomic<PushOutagePrinter> outagePrinter{nullptr};

}  // namespace

void SetPushOutagePrinter(PushOutagePrinter printer) { outagePrinter.store(printer); }

// Speaks only on a change. From the start, the errors "", "x", "y", "" print twice: at "x", when
// the push begins to fail, and at the last "", when it goes again. "y" is silent because the push
// was failing already.
void NotePushOutcome(const std::string& url, const std::string& error) {
  static bool failing = false;  // only the agent thread asks
  if (url.empty() || error.empty() != failing) return;
  failing = !error.empty();
  // The state above has changed by now even when no printer is set, so one installed during an
  // outage first hears of its end.
  if (PushOutagePrinter print = outagePrinter.load()) print(url, error);
}

// The next push with context then sends each listed day again, whether it changed or not.
void ForgetPushedContextDays() { PushedContextDays().clear(); }

bool PairForPush(AgentOptions& options) {
  // Also true with neither key nor code: there is nothing to trade, and the push goes on to the
  // probe.
  if (!options.pushKey.empty() || options.pairCode.empty()) return true;
  std::string pairError;
  std::string machine;
  const std::string key = PairWithServer(options, pairError, machine);
  UpdateAgentState([&](AgentState& state) {
    if (key.empty()) {
      state.push.error = pairError.empty() ? "pairing failed" : pairError;
      return;
    }
    state.options.pushKey = key;
    state.options.machine = machine;
  });
  if (key.empty()) return false;
  options.pushKey = key;
  options.machine = machine;
  return true;
}

void PushToServer(const AgentOptions& options, const std::string& store) {
  // Pairing writes the key and the name into its argument, so it works on a copy, and everything
  // below must read `copy`, not `options`.
  AgentOptions copy = options;
  if (!PairForPush(copy)) return;
  const PushTarget target = ParsePushTarget(copy.pushUrl);
  const std::string stored = GetServerThumbprint();
  CertificatePin pin;
  // A fingerprint given in the address goes before the stored one.
  pin.thumbprint = !target.fingerprint.empty() ? target.fingerprint : stored;

  Outcome outcome;
  const HttpResult probe = SendWireMessage(kProbe, target.base, "", copy.pushKey, "", pin);
  // Only an answer that shows the server took the key pins its certificate.
  if (probe.status == kProbe.wantedStatus && stored.empty() && !probe.thumbprint.empty()) {
    std::string error;
    if (RememberServer(copy.pushKey, probe.thumbprint, error)) {
      std::fprintf(stderr, "Tarv: remembered the certificate of %s (%s)\n", target.base.c_str(),
                   probe.thumbprint.c_str());
    }
  }
  // The probe is a GET to the upload path, and its wanted status is 405, not 200: a 200 counts as
  // a failure here.
  if (probe.status != kProbe.wantedStatus) {
    outcome.error = WireFailureWord(probe);
    outcome.pending = CountPending(store);
  } else {
    const std::vector<StoredSummary> summaries = ListStore(store, 1);
    // The heartbeat's result is not looked at: if it fails, the summaries are still tried.
    SendWireMessage(kHeartbeat, target.base, "", copy.pushKey, AgentStatusJson(&summaries), pin);
    UploadSummaries(target.base, copy.pushKey, store, copy.machine.empty() ? MachineName() : copy.machine, pin,
                    outcome);
    if (copy.context) UploadContext(target.base, copy.pushKey, store, pin);
  }
  const int64_t now = platform::NowUnix();
  // `sent` adds up over the pushes, while `pending`, the error and the refusal are replaced, so a
  // good push clears an old error. `lastOk` keeps its time when a push fails.
  UpdateAgentState([&](AgentState& state) {
    state.push.pending = outcome.pending;
    state.push.sent += outcome.sent;
    if (outcome.error.empty()) state.push.lastOk = now;
    state.push.error = outcome.error;
    state.push.refusedFile = outcome.refusedFile;
    state.push.refusedAnswer = outcome.refusedAnswer;
  });
}

void RegisterPushSteps() {
  // Changes a copy of the current table, so that the steps others registered are kept.
  AgentEntryPoints steps = AgentSteps();
  steps.pairForPush = PairForPush;
  steps.pushToServer = PushToServer;
  RegisterAgentSteps(steps);
}

}  // namespace tarv::net
