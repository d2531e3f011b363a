/*
 * Builds the status text from the alert list and the learning map under alertsLock alone, so it
 * does not wait for an evaluation that is still running its rules. The lock is held to the end
 * because the sorted list holds pointers into activeAlerts.
 */
#include <algorithm>

#include "alerts/alert_outputs.h"
#include "alerts/alert_state.h"
#include "alerts/alerts.h"
#include "core/text.h"
#include "platform/clock.h"

namespace tarv::net {

std::string AlertsStatusJson() {
  std::lock_guard<std::mutex> hold(alertsLock);
  JsonWriter writer{};
  writer.BeginObject(false).KeyString("time", FormatUtcIso(platform::NowUnix()));
  uint64_t firing = 0;
  for (const Alert& alert : activeAlerts) firing += alert.state == "firing" ? 1 : 0;
  writer.Key("firing").UInt64(firing);
  writer.Key("learning").BeginArray(false);
  for (const auto& [site, days] : AlertState().learning) {
    writer.BeginObject(true).KeyString("rule", "performance.p95Regression").KeyString("site", site);
    writer.Key("daysWithData").UInt64(days).Key("daysNeeded").UInt64(5).EndObject();
  }
  writer.EndArray();
  std::vector<const Alert*> shown;
  for (const Alert& alert : activeAlerts) {
    if (alert.state != "pending") shown.push_back(&alert);
  }
  // Firing comes before resolved, then critical before the rest, then the latest start; ties keep
  // their order of creation. A firing warning since 100 therefore precedes a resolved critical
  // alert since 900.
  std::stable_sort(shown.begin(), shown.end(), [](const Alert* a, const Alert* b) {
    const bool aFiring = a->state == "firing";
    const bool bFiring = b->state == "firing";
    if (aFiring != bFiring) return aFiring;
    const bool aCritical = a->severity == "critical";
    const bool bCritical = b->severity == "critical";
    if (aCritical != bCritical) return aCritical;
    return a->since > b->since;
  });
  writer.Key("alerts").BeginArray(false);
  for (const Alert* alert : shown) WriteAlertJson(writer, *alert);
  writer.EndArray().EndObject();
  return writer.TakeText();
}

}  // namespace tarv::net
