#pragma once

// The steps of a server round that other parts of the program provide: the
// pull of each configured agent, the alert rules with their configuration,
// the due scheduled reports, the NinjaOne round and the daily review. Each
// registers its functions here when it is built into the program; a step
// nobody registered does nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "net/server_options.h"

namespace tarv::net {

// One agent as the alert rules see it, in agent table order.
struct AgentSeen {
  std::string machine;  // empty for a pulled agent never reached
  int64_t lastContact = 0;
  bool silent = false;
  std::string address;  // empty for an agent that pushes
};

struct ClusterEntryPoints {
  void (*pullAgent)(const AgentSpec& spec) = nullptr;
  // Called by the cluster's start with the cluster mutex held.
  void (*configureAlerts)(const AlertOptions& options, const std::string& store) = nullptr;
  void (*evaluateAlerts)(const std::vector<AgentSeen>& agents, int64_t now) = nullptr;
  void (*runDueReports)() = nullptr;
  void (*ninjaRound)() = nullptr;
  void (*dailyReviewJob)() = nullptr;
};

// The functions registered so far (a copy). Registration happens at program
// start, before the cluster starts.
ClusterEntryPoints ClusterSteps();

// Replaces the table; a provider reads ClusterSteps(), sets its own entries
// and registers the result.
void RegisterClusterSteps(const ClusterEntryPoints& steps);

}  // namespace tarv::net
