/*
 * Defines the shared alert list and its mutex; the status JSON is a constant without alerts.
 */
#include "alerts/alerts.h"

namespace tarv::net {

std::vector<Alert> activeAlerts;
std::mutex alertsLock;

std::string AlertsStatusJson() { return R"({"alerts":[]})"; }

}  // namespace tarv::net
