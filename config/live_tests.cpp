/*
 * Tries out a setting's value and reports the outcome as TryResult entries. TrySetting picks the
 * value to test, the given one or else the stored one, and hands it on by the setting's name.
 * Forwarding and alert outputs run through function pointers that SetTryForward and
 * SetTryAlertOutput install; until then those tests answer "try.cannot".
 */
#include "config/live_tests.h"

#include <atomic>
#include <string_view>

#include "config/agent_lines.h"
#include "platform/machine_name.h"

namespace tarv {
namespace {

// Atomic, so a test on one thread can run while another installs the function; each test loads the
// pointer once and uses that copy for both the check and the call.
std::atomic<TryForwardFunction> tryForward{nullptr};
std::atomic<TryAlertOutputFunction> tryAlertOutput{nullptr};

// What a test of an output gives when the folder that sends is not in this
// build.
constexpr const char* kNotEnabled = "not enabled";

TryResult Empty(const std::string& target) { return TryResult{target, false, "try.empty", ""}; }

TryResult TryForwardTarget(const std::string& v) {
  if (v.empty()) return Empty(v);
  TryForwardFunction function = tryForward.load();
  if (function == nullptr) return TryResult{v, false, "try.cannot", kNotEnabled};
  const SettingDef* format = FindSetting("agent.forward-format");
  TryResult result{v, false, "", ""};
  // An empty word means success; any other word becomes the result's code, while the function
  // fills in the detail.
  std::string word = function(v, format != nullptr ? GetSettingValue(*format) : "", result.detail);
  result.ok = word.empty();
  // Over TCP the receiver accepted the connection; only UDP leaves it open.
  result.code = !word.empty() ? word : v.starts_with("tcp://") ? "try.sentTcp" : "try.sent";
  return result;
}

TryResult TryAlert(const std::string& name, const std::string& v) {
  // `name` has to start with "alerts.": "alerts.webhook" leaves "webhook". TrySetting passes only
  // such names.
  std::string output = name.substr(std::string_view("alerts.").size());
  // `target` is what the result shows: the machine's name for the event log, and the webhook's URL
  // with its secrets removed. The test itself gets the full `v`.
  std::string target = output == "event-log" ? platform::MachineName()
                       : output == "webhook" ? UrlWithoutSecrets(v)
                                             : v;
  TryAlertOutputFunction function = tryAlertOutput.load();
  if (function == nullptr) return TryResult{target, false, "try.cannot", kNotEnabled};
  TryResult result{target, false, "", ""};
  std::string word = function(output, v, result.detail);
  result.ok = word.empty();
  result.code = !word.empty() ? word : output == "syslog" ? "try.sent" : "try.alertOk";
  return result;
}

}  // namespace

void SetTryForward(TryForwardFunction function) { tryForward.store(function); }
void SetTryAlertOutput(TryAlertOutputFunction function) { tryAlertOutput.store(function); }

bool IsTryable(const SettingDef& def) {
  static constexpr std::string_view kTryable[] = {"server.agents", "agent.server-url", "alerts.webhook",
                                                  "alerts.syslog", "alerts.event-log", "agent.forward"};
  for (std::string_view name : kTryable) {
    if (name == def.name) return true;
  }
  return false;
}

std::vector<TryResult> TrySetting(const SettingDef& def, const std::string& value) {
  std::string_view name = def.name;
  std::string v = TrimSpaces(value);
  if (name == "alerts.webhook") {
    // The stored URL, also when the value is the form a listing shows.
    const std::string stored = StoredWebhook();
    // A listing shows the URL without its secrets, so that form coming back unchanged means the
    // stored URL; testing it as typed would leave the secret part out.
    if (v.empty() || v == UrlWithoutSecrets(stored)) v = stored;
  } else if (v.empty() && def.kind != SettingKind::Secret) {
    // An empty value tests what is stored now. A Secret setting is not filled in this way.
    v = TrimSpaces(GetSettingValue(def));
  }
  if (name == "server.agents") {
    std::vector<TryResult> results;
    // One result per line, in the order of the lines; "set" has been replaced by the kept key by
    // then.
    for (const AgentLine& agent : AgentLineKeys(v)) {
      results.push_back(TryAgent(agent.address, agent.key, agent.fingerprint));
    }
    // A value without agents still gives one result, a failed "try.empty", so the caller never
    // gets an empty list.
    if (results.empty()) results.push_back(Empty(""));
    return results;
  }
  if (name == "agent.server-url") return {v.empty() ? Empty(v) : TryAgent(v, "")};
  if (name == "agent.forward") return {TryForwardTarget(v)};
  if (name == "alerts.webhook" || name == "alerts.syslog" || name == "alerts.event-log") {
    return {TryAlert(def.name, v)};
  }
  // Reached by the settings for which IsTryable is false.
  return {TryResult{"", false, "try.cannot", ""}};
}

}  // namespace tarv
