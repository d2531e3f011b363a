#include <algorithm>

#include "alerts/alert_outputs.h"
#include "alerts/alert_rules.h"
#include "alerts/alert_state.h"
#include "alerts/alerts.h"
#include "core/files.h"
#include "platform/clock.h"

namespace tarv::net {
namespace {

// What every webhook call of one evaluation may take together, so that a slow
// or failing receiver cannot hold up the cluster round for long.
constexpr double kWebhookBudgetSeconds = 10.0;
constexpr int64_t kContextSeconds = 172800;

void SaveAlerts(const AlertModule& module) {
  if (module.options.path.empty()) return;
  std::string error;
  WriteFileAtomic(module.options.path, AlertsFileText(activeAlerts), error);
}

void LoadAlerts(const AlertModule& module) {
  std::string text;
  if (module.options.path.empty() || !ReadWholeFile(module.options.path, text)) return;
  activeAlerts = ParseAlertsFile(text);
}

RuleOutput RunRules(AlertModule& module, const std::vector<AgentSeen>& agents, int64_t now,
                    std::map<std::string, uint32_t>& learning) {
  const int64_t nowMinute = now / 60;
  RefreshSeriesCache(module.cache, module.store, now);
  SiteIndex sites;
  SiteHistogramIndex histograms;
  BuildSiteIndexes(module.cache, sites, histograms);
  RuleOutput out;
  for (const auto& [site, days] : histograms)
    P95RegressionRule(site, sites, histograms, nowMinute, learning, out);
  for (const auto& [site, machines] : sites) {
    NodeErrorRateRule(site, machines, nowMinute, out);
    for (const auto& [name, machine] : machines) {
      LoggingStoppedRule(site, machine, agents, nowMinute, out);
      HttpErrQueueRule(site, machine, nowMinute, out);
      SecurityRules(site, machine, module.previousSecurity, out);
    }
  }
  for (const MachineContext& context :
       ReadContexts(module.store, now - kContextSeconds, ContextParts::WithoutSeries)) {
    AppPoolFailureRule(context, now, out);
    CertificateExpiringRule(context, now, out);
    DiskLogVolumeRule(context, out);
  }
  for (const AgentSeen& agent : agents) AgentSilentRule(agent, now, out);
  return out;
}

}  // namespace

void ConfigureAlerts(const AlertOptions& options, const std::string& store) {
  std::lock_guard<std::mutex> evaluating(evaluationLock);
  std::lock_guard<std::mutex> hold(alertsLock);
  AlertModule& module = AlertState();
  module.options = options;
  module.store = store;
  if (module.options.path.empty() && !store.empty()) module.options.path = store + "/alerts.json";
  activeAlerts.clear();
  module.previousSecurity.clear();
  module.cache.clear();
  module.learning.clear();
  LoadAlerts(module);
}

void EvaluateAlerts(const std::vector<AgentSeen>& agents, int64_t now) {
  std::vector<AlertNotice> notices;
  AlertOptions options;
  {
    std::lock_guard<std::mutex> evaluating(evaluationLock);
    AlertModule& module = AlertState();
    if (module.store.empty()) return;
    std::map<std::string, uint32_t> learning;
    const RuleOutput out = RunRules(module, agents, now, learning);
    std::lock_guard<std::mutex> hold(alertsLock);
    module.learning = std::move(learning);
    if (ApplyEvaluation(activeAlerts, out.candidates, out.evaluated, now, notices)) SaveAlerts(module);
    options = module.options;
  }
  // Sent after the lock is released: the status and the next configuration
  // never wait for a receiver.
  const double end = platform::MonotonicSeconds() + kWebhookBudgetSeconds;
  for (const AlertNotice& notice : notices) {
    const double left = std::max(0.0, end - platform::MonotonicSeconds());
    NotifyAlert(options, notice.alert, notice.resolved, static_cast<int32_t>(left * 1000));
  }
}

}  // namespace tarv::net
