#pragma once

// The server's alerts: the list the rules keep, its file, and what the API
// and the cluster round reach of it.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cluster/entry_points.h"
#include "net/server_options.h"

namespace tarv::net {

struct AlertValue {
  std::string name;
  bool isNumber = false;
  double number = 0;
  std::string text;
};

struct Alert {
  std::string rule;
  std::string site;
  std::string subject;
  std::string severity;  // "warning" or "critical"
  std::string text;
  std::string link;
  std::vector<AlertValue> values;
  std::string state = "pending";  // "pending", "firing" or "resolved"
  uint32_t fireChecks = 0;
  uint32_t resolveChecks = 0;
  int64_t since = 0;
  int64_t resolvedAt = 0;
};

// The server's alerts in order of creation, guarded by alertsLock together
// with the rest of the module's state.
extern std::vector<Alert> activeAlerts;
extern std::mutex alertsLock;

// Takes the outputs and the cluster store, forgets the rules' state and loads
// alerts.json. Called by the cluster's start with the cluster mutex held.
void ConfigureAlerts(const AlertOptions& options, const std::string& store);

// One evaluation of every rule at `now` (Unix seconds); nothing before
// ConfigureAlerts set a store.
void EvaluateAlerts(const std::vector<AgentSeen>& agents, int64_t now);

// {"time", "firing", "learning", "alerts"}: the alerts that are not pending,
// most urgent first, and the sites still learning.
std::string AlertsStatusJson();

// Puts the alert steps into the cluster's step table and the outputs' live
// test into the settings.
void RegisterAlertsSteps();

}  // namespace tarv::net
