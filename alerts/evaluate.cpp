/*
 * Runs the alert rounds: EvaluateAlerts has RunRules collect hits and judged keys from the store
 * and the agent table, applies them to the alert list, saves it when needed and queues the
 * notices. ConfigureAlerts must have set a store first; it also resets the state that rounds carry
 * over and reloads the saved alerts. Both take evaluationLock and then alertsLock, but a round
 * takes the second only once the rules are done.
 */
#include <cstdio>
#include <utility>

#include "alerts/alert_notices.h"
#include "alerts/alert_rules.h"
#include "alerts/alert_state.h"
#include "alerts/alerts.h"
#include "core/files.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/files/file_lock.h"
#include "platform/files/files.h"

namespace tarv::net {
namespace {

// Two days: contexts older than this are not asked for, so their machines do not count as read.
constexpr int64_t kContextSeconds = 172800;

// alerts.json is read and written under its lock file, as every file that
// several processes may change. Written without the lock it could undo
// another process's change: the alerts stay in memory and the next round
// saves them. A failed save is said once when it starts and once when it
// ends, since a restart meanwhile fires the same alerts again.
void SaveAlerts(AlertModule& module) {
  if (module.options.path.empty()) return;
  platform::FileLock lock;
  std::string error;
  const bool saved = lock.Acquire(module.options.path + ".lock") &&
                     WriteFileAtomic(module.options.path, AlertsFileText(activeAlerts), error);
  // Equal values mean the outcome has changed: saved while unsaved was set is a recovery, not
  // saved while it was clear is a new failure. Otherwise there is nothing new to say.
  if (saved != module.unsaved) return;
  module.unsaved = !saved;
  if (saved) {
    std::fprintf(stderr, "Tarv: the alerts' state is saved in %s again\n", VisibleText(module.options.path).c_str());
  } else {
    std::fprintf(stderr,
                 "Tarv: the alerts' state cannot be saved in %s; a restart would raise the firing alerts again\n",
                 VisibleText(module.options.path).c_str());
  }
}

void LoadAlerts(const AlertModule& module) {
  if (module.options.path.empty()) return;
  platform::FileLock lock;
  lock.Acquire(module.options.path + ".lock");
  std::string text;
  if (!ReadWholeFile(module.options.path, text)) {
    // A missing file is normal on a first start and passes silently; one that exists but cannot be
    // read is reported.
    if (platform::FileInfo info; platform::GetFileInfo(module.options.path, info)) {
      std::fprintf(stderr, "Tarv: the alerts' state in %s cannot be read; the firing alerts are raised again\n",
                   VisibleText(module.options.path).c_str());
    }
    return;
  }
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
      out.present.insert(ToLowerAscii(name));
      LoggingStoppedRule(site, machine, agents, nowMinute, out);
      HttpErrQueueRule(site, machine, nowMinute, out);
      SecurityRules(site, machine, module.previousSecurity, out);
    }
  }
  for (const MachineContext& context :
       ReadContexts(module.store, now - kContextSeconds, ContextParts::WithoutSeries)) {
    out.contextRead.insert(ToLowerAscii(context.machine));
    out.present.insert(ToLowerAscii(context.machine));
    AppPoolFailureRule(context, now, out);
    CertificateExpiringRule(context, now, out);
    DiskLogVolumeRule(context, out);
  }
  for (const AgentSeen& agent : agents) {
    // Both names are entered, so an alert whose subject is either the agent's machine name or its
    // address finds it present.
    out.present.insert(ToLowerAscii(agent.machine));
    out.present.insert(ToLowerAscii(agent.address));
    AgentSilentRule(agent, now, out);
  }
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
  module.unsaved = false;
  LoadAlerts(module);
}

void EvaluateAlerts(const std::vector<AgentSeen>& agents, int64_t now) {
  std::vector<AlertNotice> notices;
  AlertOptions options;
  {
    std::lock_guard<std::mutex> evaluating(evaluationLock);
    AlertModule& module = AlertState();
    if (module.store.empty()) return;
    // Filled without alertsLock, so it is a local map that replaces the shared one only once that
    // lock is held.
    std::map<std::string, uint32_t> learning;
    RuleOutput out = RunRules(module, agents, now, learning);
    std::lock_guard<std::mutex> hold(alertsLock);
    // Must come before ApplyEvaluation, since it adds judged keys to out.evaluated; without them,
    // alerts of machines that have gone would stay open.
    JudgeByMachine(activeAlerts, out);
    module.learning = std::move(learning);
    // ApplyEvaluation stands first so that it runs in every round; module.unsaved then forces
    // another save even when nothing changed.
    if (ApplyEvaluation(activeAlerts, out.candidates, out.evaluated, now, notices) || module.unsaved) {
      SaveAlerts(module);
    }
    // Copied under the locks because the queueing below happens after both are released, when a
    // new configuration may replace the module's options.
    options = module.options;
  }
  // Sent by the notices' own thread: neither the status, the next
  // configuration nor the round waits for a receiver.
  QueueAlertNotices(std::move(notices), options);
}

}  // namespace tarv::net
