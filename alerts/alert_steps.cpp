/*
 * Hooks the alerts into the cluster's steps by changing a copy of the current table, keeping its
 * other entries.
 */
#include "alerts/alert_outputs.h"
#include "alerts/alerts.h"
#include "config/live_tests.h"

namespace tarv::net {

void RegisterAlertsSteps() {
  ClusterEntryPoints steps = ClusterSteps();
  steps.configureAlerts = ConfigureAlerts;
  steps.evaluateAlerts = EvaluateAlerts;
  RegisterClusterSteps(steps);
  SetTryAlertOutput(TryAlertOutput);
}

}  // namespace tarv::net
