/*
 * Moves alerts through their life: a hit opens a pending alert, enough hits make it fire, enough
 * judged misses resolve it, and a resolved one later expires. ApplyEvaluation does this in two
 * passes, first the hits, then the misses and the expiry, with thresholds from the rule table.
 * AlertsFileText and ParseAlertsFile carry firing and resolved alerts across a restart. These
 * functions take no lock themselves, so a caller that passes activeAlerts must hold alertsLock.
 */
#include "alerts/alert_state.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "core/json.h"

namespace tarv::net {
namespace {

// The columns are name, id, hits to fire and judged misses to resolve. With 2 and 5,
// node.errorRate fires on its second hit and resolves on the fifth judged miss with no hit in
// between.
constexpr AlertRule kRules[] = {
    {"node.errorRate", 1, 2, 5},       {"logging.stopped", 2, 1, 2},
    {"agent.silent", 3, 1, 1},         {"httperr.queue", 4, 1, 10},
    {"security.attackWave", 5, 1, 30}, {"pci.cardNumber", 6, 1, 60},
    {"apppool.failure", 7, 1, 2},      {"certificate.expiring", 8, 1, 1},
    {"disk.logVolume", 9, 1, 2},       {"performance.p95Regression", 10, 3, 5},
};

// One day. The expiry test is strict, so an alert resolved exactly 86400 seconds ago is still
// kept.
constexpr int64_t kResolvedKeptSeconds = 86400;

// A rule missing from the table gets 1, so its first hit would fire.
uint32_t ChecksToFire(const std::string& rule) {
  const AlertRule* row = FindAlertRule(rule);
  return row != nullptr ? row->checksToFire : 1;
}

uint32_t ChecksToResolve(const std::string& rule) {
  const AlertRule* row = FindAlertRule(rule);
  return row != nullptr ? row->checksToResolve : 1;
}

// Converting a double outside the range of int64_t is undefined, so non-finite values and
// magnitudes above 9.0e18, a little under the type's limit of about 9.22e18, become 0, as do
// missing and non-numeric values. The fraction is dropped: 12.9 gives 12.
int64_t TruncatedNumber(const JsonValue* value) {
  if (value == nullptr || value->kind != JsonKind::Number) return 0;
  const double number = JsonNumberValue(*value, 0);
  if (!std::isfinite(number) || std::fabs(number) > 9.0e18) return 0;
  return static_cast<int64_t>(number);
}

}  // namespace

std::vector<Alert> activeAlerts;
std::mutex alertsLock;
// Where both locks are needed, this one is taken before alertsLock; the opposite order could
// deadlock.
std::mutex evaluationLock;

AlertModule& AlertState() {
  static AlertModule module;
  return module;
}

const AlertRule* FindAlertRule(const std::string& name) {
  for (const AlertRule& rule : kRules) {
    if (name == rule.name) return &rule;
  }
  return nullptr;
}

std::string AlertKey(const std::string& rule, const std::string& site, const std::string& subject) {
  return rule + "|" + site + "|" + subject;
}

bool ApplyEvaluation(std::vector<Alert>& alerts, const std::vector<AlertCandidate>& candidates,
                     const std::vector<std::string>& evaluatedKeys, int64_t now,
                     std::vector<AlertNotice>& notices) {
  bool changed = false;
  // The first unresolved alert of each key, by position.
  std::unordered_map<std::string, size_t> open;
  for (size_t i = 0; i < alerts.size(); ++i) {
    // Resolved alerts are left out, so a new hit on such a key starts a fresh pending alert beside
    // the old entry. Positions stay right while the next loop runs because it only appends.
    if (alerts[i].state != "resolved") open.try_emplace(AlertKey(alerts[i]), i);
  }
  std::set<std::string> hitKeys;
  for (const AlertCandidate& candidate : candidates) {
    const std::string key = AlertKey(candidate.rule, candidate.site, candidate.subject);
    auto found = open.find(key);
    if (found == open.end()) {
      // Pending and resolved alerts count toward the limit too; a hit on a key that is already
      // open still gets through.
      if (alerts.size() >= kMaxAlerts) continue;
      Alert fresh;
      fresh.rule = candidate.rule;
      fresh.site = candidate.site;
      fresh.subject = candidate.subject;
      fresh.severity = candidate.severity;
      alerts.push_back(std::move(fresh));
      found = open.emplace(key, alerts.size() - 1).first;
    }
    hitKeys.insert(key);
    Alert& alert = alerts[found->second];
    alert.text = candidate.text;
    alert.values = candidate.values;
    alert.link = candidate.link;
    // Tested before the severity is overwritten below, so a rise to critical is announced once,
    // already with the new text and values, while a drop back to warning raises no notice.
    if (alert.state == "firing" && candidate.severity == "critical" && alert.severity != "critical") {
      alert.severity = "critical";
      notices.push_back({alert, false});
      changed = true;
    }
    alert.severity = candidate.severity;
    // A hit restarts the count of misses: where 5 are needed, four misses, a hit and four more
    // misses leave the alert firing.
    alert.resolveChecks = 0;
    ++alert.fireChecks;
    if (alert.state == "pending" && alert.fireChecks >= ChecksToFire(alert.rule)) {
      alert.state = "firing";
      alert.since = now;
      notices.push_back({alert, false});
      changed = true;
    }
  }
  const std::set<std::string> evaluated(evaluatedKeys.begin(), evaluatedKeys.end());
  std::vector<Alert> kept;
  kept.reserve(alerts.size());
  for (Alert& alert : alerts) {
    const std::string key = AlertKey(alert);
    // A hit alert stands as the hits left it; a resolved one with the same
    // key as a hit is not the hit's alert and may still expire.
    const bool hit = alert.state != "resolved" && hitKeys.contains(key);
    // An open alert that was neither hit nor judged keeps its state and both counts, so a gap in
    // the data does not resolve it.
    if (!hit && alert.state != "resolved" && evaluated.contains(key)) {
      alert.fireChecks = 0;
      ++alert.resolveChecks;
      // Skipping the move into kept drops a pending alert on its first judged miss. The file holds
      // no pending alerts, so this alone calls for no save.
      if (alert.state == "pending") continue;
      if (alert.resolveChecks >= ChecksToResolve(alert.rule)) {
        alert.state = "resolved";
        alert.resolvedAt = now;
        notices.push_back({alert, true});
        changed = true;
      }
    }
    if (alert.state == "resolved" && alert.resolvedAt < now - kResolvedKeptSeconds) {
      changed = true;
      continue;
    }
    kept.push_back(std::move(alert));
  }
  alerts = std::move(kept);
  return changed;
}

void WriteAlertValues(JsonWriter& writer, const std::vector<AlertValue>& values) {
  writer.BeginObject(true);
  for (const AlertValue& value : values) {
    writer.Key(value.name);
    if (!value.isNumber) {
      writer.String(value.text);
    } else {
      // Negative zero compares equal to 0 and is replaced here, so that it carries no sign into
      // the text.
      const double number = value.number == 0 ? 0.0 : value.number;
      writer.Double(number, std::isfinite(number) && number == std::trunc(number) ? 0 : 4);
    }
  }
  writer.EndObject();
}

std::string AlertsFileText(const std::vector<Alert>& alerts) {
  JsonWriter writer{};
  writer.BeginObject(false).Key("alerts").BeginArray(false);
  for (const Alert& alert : alerts) {
    if (alert.state == "pending") continue;
    writer.BeginObject(true);
    writer.KeyString("rule", alert.rule).KeyString("site", alert.site).KeyString("subject", alert.subject);
    writer.KeyString("severity", alert.severity).KeyString("state", alert.state);
    writer.KeyString("text", alert.text).KeyString("link", alert.link);
    writer.Key("firedAt").Int64(alert.since).Key("resolvedAt").Int64(alert.resolvedAt);
    writer.Key("values");
    WriteAlertValues(writer, alert.values);
    writer.EndObject();
  }
  writer.EndArray().EndObject();
  return writer.TakeText();
}

std::vector<Alert> ParseAlertsFile(const std::string& text) {
  std::vector<Alert> alerts;
  JsonValue root;
  std::string error;
  if (!ParseJson(text, root, error, false) || !root.IsObject()) return alerts;
  const JsonValue* list = root.Find("alerts");
  if (list == nullptr || list->kind != JsonKind::Array) return alerts;
  for (const JsonValue& element : list->items) {
    Alert alert;
    alert.rule = JsonValue::StringOr(element.Find("rule"));
    alert.site = JsonValue::StringOr(element.Find("site"));
    alert.subject = JsonValue::StringOr(element.Find("subject"));
    alert.severity = JsonValue::StringOr(element.Find("severity"));
    alert.state = JsonValue::StringOr(element.Find("state"));
    alert.text = JsonValue::StringOr(element.Find("text"));
    alert.link = JsonValue::StringOr(element.Find("link"));
    alert.since = TruncatedNumber(element.Find("firedAt"));
    alert.resolvedAt = TruncatedNumber(element.Find("resolvedAt"));
    if (const JsonValue* values = element.Find("values"); values != nullptr && values->IsObject()) {
      for (const JsonMember& member : values->members) {
        AlertValue value{member.key, member.value.kind == JsonKind::Number, 0, ""};
        if (value.isNumber)
          value.number = JsonNumberValue(member.value, 0);
        else
          value.text = JsonValue::StringOr(&member.value);
        alert.values.push_back(std::move(value));
      }
    }
    const AlertRule* rule = FindAlertRule(alert.rule);
    if (rule == nullptr || (alert.state != "firing" && alert.state != "resolved")) continue;
    // The file holds no counts: a firing alert gets the hits it needed to fire, and its misses
    // start again from 0.
    alert.fireChecks = alert.state == "firing" ? rule->checksToFire : 0;
    alert.resolveChecks = 0;
    if (alerts.size() >= kMaxAlerts) break;
    alerts.push_back(std::move(alert));
  }
  return alerts;
}

}  // namespace tarv::net
