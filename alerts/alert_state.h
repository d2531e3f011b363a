#pragma once

// The rule table, the state machine that moves alerts between pending,
// firing and resolved, and alerts.json.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "alerts/alerts.h"
#include "alerts/minute_series.h"
#include "core/json_writer.h"

namespace tarv::net {

struct AlertRule {
  const char* name;
  uint32_t id;
  uint32_t checksToFire;
  uint32_t checksToResolve;
};

// The row named exactly `name`, or nullptr.
const AlertRule* FindAlertRule(const std::string& name);

struct AlertCandidate {
  std::string rule;
  std::string site;
  std::string subject;
  std::string severity;
  std::string text;
  std::string link;
  std::vector<AlertValue> values;
};

std::string AlertKey(const std::string& rule, const std::string& site, const std::string& subject);
inline std::string AlertKey(const Alert& alert) { return AlertKey(alert.rule, alert.site, alert.subject); }

// More alerts than this are not kept: a candidate for a new key is dropped
// while the list is full, so agents cannot grow the server's memory without
// bound by naming ever new sites or machines.
inline constexpr size_t kMaxAlerts = 10000;

struct SecurityTotals {
  uint64_t attackRequests = 0;
  uint64_t cardRequests = 0;
};

// The module's state. `learning` is guarded by alertsLock with the list; the
// rest by evaluationLock, which an evaluation holds while it loads and judges,
// so that the status never waits for the store to be read.
struct AlertModule {
  AlertOptions options;
  std::string store;
  SeriesCache cache;
  std::map<std::string, SecurityTotals> previousSecurity;
  std::map<std::string, uint32_t> learning;
  bool unsaved = false;  // the last save of alerts.json failed: the next round tries again
};
AlertModule& AlertState();
extern std::mutex evaluationLock;

// A transition to announce: the alert as it was then.
struct AlertNotice {
  Alert alert;
  bool resolved = false;
};

// Applies one evaluation's hits and judged keys to `alerts`; the transitions
// to announce are appended to `notices`. True when something started firing,
// escalated, resolved or expired, so that the file must be written.
bool ApplyEvaluation(std::vector<Alert>& alerts, const std::vector<AlertCandidate>& candidates,
                     const std::vector<std::string>& evaluatedKeys, int64_t now,
                     std::vector<AlertNotice>& notices);

// A compact object of the values: whole numbers without decimals, others
// with up to four.
void WriteAlertValues(JsonWriter& writer, const std::vector<AlertValue>& values);

// The alerts.json text of the list (pending alerts left out).
std::string AlertsFileText(const std::vector<Alert>& alerts);
// The alerts of an alerts.json text; damaged elements are skipped.
std::vector<Alert> ParseAlertsFile(const std::string& text);

}  // namespace tarv::net
