#pragma once

// The ten rules: each judges its input and appends its hits and the keys it
// was able to judge.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "alerts/alert_state.h"
#include "alerts/minute_series.h"
#include "context/context_document.h"

namespace tarv::net {

struct RuleOutput {
  std::vector<AlertCandidate> candidates;
  std::vector<std::string> evaluated;
  // Machines (ASCII lower case) whose context was read, and every machine
  // the evaluation saw at all: in a summary, a context or the agent table.
  std::set<std::string> contextRead;
  std::set<std::string> present;
};

// "/?site=<site>#<anchor>".
std::string AlertLink(const std::string& site, const std::string& anchor);
// "%.1f" of share × 100.
std::string FormatPercent(double share);

// The largest last active minute of the site's machines; -1 when none.
int64_t SiteLastActiveMinute(const std::map<std::string, MachineSeries>& machines);

void P95RegressionRule(const std::string& site, const SiteIndex& sites, const SiteHistogramIndex& histograms,
                       int64_t nowMinute, std::map<std::string, uint32_t>& learning, RuleOutput& out);
void NodeErrorRateRule(const std::string& site, const std::map<std::string, MachineSeries>& machines,
                       int64_t nowMinute, RuleOutput& out);
void LoggingStoppedRule(const std::string& site, const MachineSeries& machine,
                        const std::vector<AgentSeen>& agents, int64_t nowMinute, RuleOutput& out);
void HttpErrQueueRule(const std::string& site, const MachineSeries& machine, int64_t nowMinute,
                      RuleOutput& out);
void SecurityRules(const std::string& site, const MachineSeries& machine,
                   std::map<std::string, SecurityTotals>& previous, RuleOutput& out);
void AppPoolFailureRule(const MachineContext& context, int64_t now, RuleOutput& out);
void CertificateExpiringRule(const MachineContext& context, int64_t now, RuleOutput& out);
void DiskLogVolumeRule(const MachineContext& context, RuleOutput& out);
void AgentSilentRule(const AgentSeen& agent, int64_t now, RuleOutput& out);

// The keys of open alerts that no rule judged but whose machine shows what
// they need: an alert of a machine's context once that context was read, and
// every alert of a machine the evaluation no longer saw (it left the
// cluster, or fell silent past the windows the rules look at). Without a
// candidate they resolve.
void JudgeByMachine(const std::vector<Alert>& alerts, RuleOutput& out);

}  // namespace tarv::net
