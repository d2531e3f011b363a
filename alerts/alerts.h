#pragma once

// The server's alerts.

#include <mutex>
#include <string>
#include <vector>

namespace tarv::net {

struct Alert {
  std::string severity;  // "critical", "warning", ...
  std::string state;     // "pending", "firing" or "resolved"
};

// The server's alerts, guarded by alertsLock.
extern std::vector<Alert> activeAlerts;
extern std::mutex alertsLock;

// {"alerts": [...]} with the alerts that are not pending and the sites still
// learning.
std::string AlertsStatusJson();

}  // namespace tarv::net
