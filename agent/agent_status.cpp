/*
 * Builds the JSON in which the agent describes itself, for the status route and for the heartbeat
 * of a pushing agent. AgentStatusJson holds the agent lock from the first member to the last and
 * passes parts of the record to the small writers, so no round can change the record halfway
 * through. Forwarding and the event feed are not in the record: they come from entry points that
 * may be null, and their members are left out when there is nothing running to report.
 */
#include <charconv>
#include <optional>

#include "agent/agent_routes.h"
#include "agent/agent_state.h"
#include "agent/entry_points.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace tarv::net {
namespace {

constexpr char kEtwNote[] = "nothing yet: no line has been written to the event feed";

// TARV_TEST_CLOCK_OFFSET: seconds added to the document's time (a test hook).
int64_t ClockOffset() {
  const std::optional<std::string> text = platform::GetEnv("TARV_TEST_CLOCK_OFFSET");
  if (!text || text->empty()) return 0;
  int64_t offset = 0;
  const char* begin = text->data();
  // std::from_chars takes a minus sign but no plus, so "+90" is read from the 9 and gives 90,
  // while "-90" gives -90. Text that is no number leaves the offset at 0.
  if (*begin == '+') ++begin;
  std::from_chars(begin, text->data() + text->size(), offset);
  return offset;
}

// A round records its start at once and the other values at its end, so while one is under way
// "started" can be later than "finished", and the counts are still those of the round before.
void WriteLastRound(JsonWriter& w, const LastRound& last) {
  w.Key("lastRound").BeginObject(true);
  w.Key("number").UInt64(last.number);
  w.KeyString("started", FormatUtcIso(last.started));
  w.KeyString("finished", FormatUtcIso(last.finished));
  w.KeyDouble("seconds", last.seconds, 3);
  w.Key("built").UInt64(last.built);
  w.Key("upToDate").UInt64(last.upToDate);
  w.Key("errors").UInt64(last.errors);
  w.Key("prunedTotal").UInt64(last.prunedTotal);
  w.EndObject();
}

void WriteForward(JsonWriter& w, const AgentEntryPoints& steps) {
  if (steps.forwardStatus == nullptr) return;
  const ForwardStatus forward = steps.forwardStatus();
  if (!forward.enabled) return;
  w.Key("forward").BeginObject(true);
  w.Key("lines").UInt64(forward.lines);
  w.Key("failures").UInt64(forward.failures);
  if (!forward.lastError.empty()) w.KeyString("lastError", forward.lastError);
  if (forward.downSince != 0) w.KeyString("downSince", FormatUtcIso(forward.downSince));
  w.EndObject();
}

void WriteEtw(JsonWriter& w, const AgentEntryPoints& steps) {
  if (steps.etwStatus == nullptr) return;
  const EtwStatus etw = steps.etwStatus();
  if (!etw.running) return;
  w.Key("etw").BeginObject(true);
  w.Key("events").UInt64(etw.events);
  w.KeyString("since", FormatUtcIso(etw.since));
  if (etw.events == 0) w.KeyString("note", kEtwNote);
  w.EndObject();
}

void WriteSites(JsonWriter& w, const std::vector<AgentSite>& sites) {
  w.Key("sites").BeginArray(false);
  for (const AgentSite& site : sites) {
    w.BeginObject(true);
    w.KeyString("name", site.name);
    w.KeyString("path", site.path);
    w.KeyBool("fromIis", site.fromIis);
    w.Key("files").UInt64(site.files);
    w.Key("builtLastRound").UInt64(site.builtLastRound);
    // A missing IIS folder has no error either, since the round leaves it blank; it shows only as
    // a site with 0 files.
    if (!site.error.empty()) w.KeyString("error", site.error);
    w.EndObject();
  }
  w.EndArray();
}

// The push key is left out of the document, and so are the refused file and the server's answer to
// it.
void WritePush(JsonWriter& w, const AgentState& state) {
  const PushStatus& push = state.push;
  w.Key("push").BeginObject(true);
  w.KeyString("url", state.options.pushUrl);
  w.KeyString("lastOk", FormatUtcIso(push.lastOk));
  w.Key("pending").UInt64(push.pending);
  w.Key("sent").UInt64(push.sent);
  if (!push.error.empty()) w.KeyString("error", push.error);
  w.EndObject();
}

}  // namespace

std::string AgentStatusJson(const std::vector<StoredSummary>* summaries) {
  const AgentEntryPoints steps = AgentSteps();
  // The forwarding and event feed entry points are called below with this lock held, so they must
  // not take it themselves, for instance through UpdateAgentState.
  std::lock_guard<std::mutex> lock(AgentLock());
  const AgentState& state = SharedAgentState();
  const AgentOptions& options = state.options;
  // One reading serves both "time" and "timeUnix", so the two agree; the test offset does not
  // touch the times of the last round.
  const int64_t t = platform::NowUnix() + ClockOffset();
  // The URL alone decides the mode, so an agent whose pairing has not succeeded still reports
  // "push".
  const bool push = !options.pushUrl.empty();
  JsonWriter w{};
  w.BeginObject(false);
  w.KeyCString("role", "agent");
  w.KeyCString("version", kVersion);
  w.KeyString("machine", options.machine.empty() ? MachineName() : options.machine);
  w.KeyString("time", FormatUtcIso(t));
  w.Key("timeUnix").Int64(t);
  w.KeyCString("mode", push ? "push" : "pull");
  w.Key("intervalSeconds").Int64(options.intervalSeconds);
  w.Key("keepDays").Int64(options.keepDays);
  w.Key("cpuPercent").Int64(options.cpuPercent);
  w.KeyString("store", state.store);
  WriteLastRound(w, state.lastRound);
  if (!state.iisNote.empty()) w.KeyString("iis", state.iisNote);
  WriteForward(w, steps);
  WriteEtw(w, steps);
  WriteSites(w, state.sites);
  if (push) WritePush(w, state);
  // A null pointer leaves the member out, while an empty list writes an empty array, which says
  // that the store has no summaries.
  if (summaries != nullptr) WriteManifestSummaries(w, *summaries);
  w.EndObject();
  return w.TakeText();
}

}  // namespace tarv::net
