/*
 * Judges log series, agent contacts and machine context against fixed thresholds and collects the
 * outcome in a RuleOutput. A rule adds an alert's key to `evaluated` when it had enough data to
 * judge, and adds a candidate as well when the condition holds. A key without a candidate
 * therefore means judged and fine, while a missing key means no verdict. The key in both places
 * has to be built from the same rule, site and subject. JudgeByMachine adds keys for open alerts
 * whose subject the rules no longer visit, and so needs `present` and `contextRead` filled
 * beforehand.
 */
#include "alerts/alert_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/histograms.h"
#include "core/text.h"
#include "net/http_client.h"

namespace tarv::net {
namespace {

constexpr int64_t kDayMinutes = tarv::kMinutesPerDay;
constexpr const char* kAgentsLink = "/api/agents";
constexpr uint64_t kFiveGiB = 5368709120ULL;

std::string OneDecimal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

AlertValue Number(const char* name, double number) { return {name, true, number, ""}; }
AlertValue Text(const char* name, std::string text) { return {name, false, 0, std::move(text)}; }

// Gives the last second of the minute: minute 100 covers seconds 6000 to 6059, and 6059 is
// formatted.
std::string WindowEnd(int64_t minute) { return FormatUtcIso(minute * 60 + 59); }

bool SiteActive(int64_t lastActive, int64_t nowMinute) {
  // -1 stands for no activity at all and needs its own test, as it is not a time. A site counts as
  // active up to and including 30 minutes after its last active minute.
  return lastActive >= 0 && lastActive >= nowMinute - 30;
}

// The names of the context's sites whose pool is `pool` (ASCII case
// ignored), joined by ", ".
std::string SitesOfPool(const MachineContext& context, const std::string& pool) {
  if (pool.empty()) return "";
  std::string sites;
  for (const ContextSite& site : context.sites) {
    if (!EqualsIgnoringAsciiCase(site.appPool, pool)) continue;
    if (!sites.empty()) sites += ", ";
    sites += site.name;
  }
  return sites;
}

// An alert is tied to a site only when exactly one uses the pool. "a, b" gives "", as does an
// empty list, and the alert then belongs to the machine.
std::string SingleSite(const std::string& sites) { return sites.find(',') == std::string::npos ? sites : ""; }

}  // namespace

std::string AlertLink(const std::string& site, const std::string& anchor) {
  // The site name is encoded because a '&' or '#' in it would otherwise end the parameter early.
  std::string link = "/?site=" + UrlEncode(site);
  if (!anchor.empty()) link += "#" + anchor;
  return link;
}

std::string FormatPercent(double share) { return OneDecimal(share * 100); }

int64_t SiteLastActiveMinute(const std::map<std::string, MachineSeries>& machines) {
  int64_t last = -1;
  // The newest minute over the machines, so one busy node keeps the site active; -1 remains when
  // none has any activity.
  for (const auto& [name, machine] : machines) last = std::max(last, LastActiveMinute(machine.days));
  return last;
}

void P95RegressionRule(const std::string& site, const SiteIndex& sites, const SiteHistogramIndex& histograms,
                       int64_t nowMinute, std::map<std::string, uint32_t>& learning, RuleOutput& out) {
  const auto machines = sites.find(site);
  const auto days = histograms.find(site);
  // HTTPERR is not a site with response times of its own, and a site missing from either index
  // cannot be judged.
  if (site == "HTTPERR" || machines == sites.end() || days == histograms.end()) return;
  const int64_t la = SiteLastActiveMinute(machines->second);
  if (!SiteActive(la, nowMinute)) return;
  const std::string key = AlertKey("performance.p95Regression", site, site);
  std::array<uint64_t, kMinuteBuckets> hour{};
  // The window is the 60 minutes ending at the site's last active minute, not at the present, so
  // logs that arrive late still give a full hour. Below 100 requests a p95 says little; the key is
  // still recorded as evaluated, so a quiet hour counts as fine.
  if (HourHistogram(days->second, la - 59, la, hour) < 100) {
    out.evaluated.push_back(key);
    return;
  }
  std::vector<uint64_t> baseline;
  for (int64_t d = 1; d <= 7; ++d) {
    std::array<uint64_t, kMinuteBuckets> earlier{};
    // The same clock hour on each of the 7 previous days. A day with fewer than 100 requests in it
    // is left out instead of pulling the median with a handful of values.
    if (HourHistogram(days->second, la - kDayMinutes * d - 59, la - kDayMinutes * d, earlier) >= 100)
      baseline.push_back(PercentileFromHistogram(earlier, 0.95));
  }
  const uint64_t n = baseline.size();
  if (n < 5) {
    // Fewer than five usable days is no verdict: the key stays out of `evaluated`, and the number
    // of days so far is reported as learning progress.
    learning[site] = static_cast<uint32_t>(n);
    return;
  }
  out.evaluated.push_back(key);
  std::sort(baseline.begin(), baseline.end());
  // n is 5, 6 or 7 here. For 6 values index 3 is taken, the higher of the two middle ones.
  const uint64_t median = baseline[n / 2];
  const uint64_t p95 = PercentileFromHistogram(hour, 0.95);
  // Both the factor and the margin must be met. With a median of 300 ms the factor asks for 600
  // and the margin for 800, so 800 fires; with 2000 ms the factor decides, at 4000. The margin
  // keeps very fast sites from alerting over a few milliseconds.
  if (p95 < 2 * median || p95 < median + 500) return;
  // The same pair at a higher level: a median of 300 ms needs 2300 ms, as 4 * 300 is only 1200.
  const bool critical = p95 >= 4 * median && p95 >= median + 2000;
  // A median of 0 ms would divide by zero, so the ratio is then shown as 0.0.
  const double ratio = median == 0 ? 0.0 : static_cast<double>(p95) / static_cast<double>(median);
  out.candidates.push_back(
      {"performance.p95Regression",
       site,
       site,
       critical ? "critical" : "warning",
       "The p95 response time of " + site + " in the last hour is " + std::to_string(p95) + " ms, against " +
           std::to_string(median) + " ms in the same hour on the previous " + std::to_string(n) + " days (" +
           OneDecimal(ratio) + "x).",
       AlertLink(site, "an-performance-baseline"),
       {Number("p95Ms", static_cast<double>(p95)), Number("baselineP95Ms", static_cast<double>(median)),
        Number("days", static_cast<double>(n)), Text("windowEnd", WindowEnd(la))}});
}

void NodeErrorRateRule(const std::string& site, const std::map<std::string, MachineSeries>& machines,
                       int64_t nowMinute, RuleOutput& out) {
  // A node is compared with the others of its site, so a single machine has nothing to be measured
  // against.
  if (machines.size() < 2) return;
  const int64_t la = SiteLastActiveMinute(machines);
  if (!SiteActive(la, nowMinute)) return;
  // Each machine's window once; the others' are the site's less its own.
  std::map<std::string, std::pair<uint64_t, uint64_t>> windows;
  uint64_t siteReq = 0;
  uint64_t siteErr = 0;
  for (const auto& [name, machine] : machines) {
    auto& [req, err] = windows[name];
    // The 10 minutes end at the site's last active minute, the same window for all machines; a
    // node that has fallen quiet thus shows few requests instead of older ones.
    req = SumSeries(machine.days, SeriesKind::Requests, la - 9, la);
    err = SumSeries(machine.days, SeriesKind::Errors5xx, la - 9, la);
    siteReq += req;
    siteErr += err;
  }
  for (const auto& [name, window] : windows) {
    const auto [req, err] = window;
    // Subtracting cannot go below zero, because the site's sums were built from these same
    // windows.
    const uint64_t othersReq = siteReq - req;
    const uint64_t othersErr = siteErr - err;
    // Both sides need 50 requests for a comparison, which also rules out dividing by zero below.
    // Without them the key is not recorded, so there is no verdict.
    if (req < 50 || othersReq < 50) continue;
    out.evaluated.push_back(AlertKey("node.errorRate", site, name));
    const double share = static_cast<double>(err) / static_cast<double>(req);
    const double othersShare = static_cast<double>(othersErr) / static_cast<double>(othersReq);
    // With 1% errors on the others the bar is 3 * 1% + 2% = 5%, the same as the fixed minimum;
    // with 4% it is 14%. A node with 12 errors in 200 requests (6%) fires in the first case but
    // not in the second.
    if (share < 0.05 || share < othersShare * 3 + 0.02) continue;
    out.candidates.push_back(
        {"node.errorRate",
         site,
         name,
         "warning",
         name + " in " + site + ": " + FormatPercent(share) +
             "% server errors in the last 10 minutes, against " + FormatPercent(othersShare) +
             "% on the other machines (" + std::to_string(err) + " of " + std::to_string(req) + " requests).",
         AlertLink(site, "an-traffic-perNode"),
         {Number("share", share), Number("othersShare", othersShare),
          Number("errors5xx", static_cast<double>(err)), Number("requests", static_cast<double>(req)),
          Text("windowEnd", WindowEnd(la))}});
  }
}

void LoggingStoppedRule(const std::string& site, const MachineSeries& machine,
                        const std::vector<AgentSeen>& agents, int64_t nowMinute, RuleOutput& out) {
  if (site == "HTTPERR") return;
  for (const AgentSeen& agent : agents) {
    // A silent agent explains the missing lines already. Returning before the key is recorded
    // leaves an open alert of this rule without a verdict.
    if (agent.silent && EqualsIgnoringAsciiCase(agent.machine, machine.machine)) return;
  }
  const int64_t la = LastActiveMinute(machine.days);
  // A machine with no activity in its series has not stopped; there is no earlier rate to compare
  // with.
  if (la == -1) return;
  out.evaluated.push_back(AlertKey("logging.stopped", site, machine.machine));
  const int64_t gap = nowMinute - la;
  // The rate is measured over the hour that ends at the last request, since the time after it is
  // the gap itself.
  const double perMinute =
      static_cast<double>(SumSeries(machine.days, SeriesKind::Requests, la - 59, la)) / 60.0;
  // The gap must lie between 15 minutes and a day, after at least 120 requests in the hour before.
  // 180 requests give 3.0 per minute, so 20 minutes of nothing fire. Past 1440 minutes the key is
  // still evaluated but has no candidate.
  if (gap < 15 || gap > 1440 || perMinute < 2.0) return;
  out.candidates.push_back({"logging.stopped",
                            site,
                            machine.machine,
                            "warning",
                            machine.machine + " in " + site + " has written no requests for " +
                                std::to_string(gap) + " minutes, while the hour before had " +
                                OneDecimal(perMinute) + " per minute.",
                            AlertLink(site, "an-traffic-overTime"),
                            {Number("minutes", static_cast<double>(gap)),
                             Number("perMinuteBefore", perMinute), Text("lastRequest", WindowEnd(la))}});
}

void HttpErrQueueRule(const std::string& site, const MachineSeries& machine, int64_t nowMinute,
                      RuleOutput& out) {
  // This window hangs on the present minute and not on the last active one, so old refusals drop
  // out of it even if nothing new is logged.
  const uint64_t svc = SumSeries(machine.days, SeriesKind::Refused503, nowMinute - 10, nowMinute);
  const uint64_t ab = SumSeries(machine.days, SeriesKind::Abandoned, nowMinute - 10, nowMinute);
  const uint64_t total = svc + ab;
  // Refusals are normally found under HTTPERR, whose machines are judged even at zero. Another
  // site is judged only if it has some.
  if (site != "HTTPERR" && total == 0) return;
  out.evaluated.push_back(AlertKey("httperr.queue", site, machine.machine));
  // The two kinds count together: 7 unavailable and 4 abandoned make 11 and fire, though neither
  // reaches 10 alone.
  if (total < 10) return;
  out.candidates.push_back(
      {"httperr.queue",
       site,
       machine.machine,
       "warning",
       "HTTP.sys on " + machine.machine + " refused " + std::to_string(total) +
           " requests in the last 10 minutes (" + std::to_string(svc) + " service unavailable, " +
           std::to_string(ab) + " abandoned by the app pool).",
       AlertLink(site, "an-errors-httpSysRejections"),
       {Number("refused", static_cast<double>(svc)), Number("abandoned", static_cast<double>(ab))}});
}

void SecurityRules(const std::string& site, const MachineSeries& machine,
                   std::map<std::string, SecurityTotals>& previous, RuleOutput& out) {
  // The totals are running counts, so a rule can only judge the growth since the last call. The
  // first sight of a site and machine merely stores the starting point; otherwise the whole
  // history would count as new.
  const std::string totalsKey = site + "|" + machine.machine;
  if (const auto found = previous.find(totalsKey); found != previous.end()) {
    out.evaluated.push_back(AlertKey("security.attackWave", site, machine.machine));
    out.evaluated.push_back(AlertKey("pci.cardNumber", site, machine.machine));
    const SecurityTotals& before = found->second;
    // A total can be lower than before, for example after old data has left it. The difference is
    // then 0 instead of a huge unsigned number, and the lower total becomes the next starting
    // point.
    const uint64_t dA =
        machine.attackRequests >= before.attackRequests ? machine.attackRequests - before.attackRequests : 0;
    const uint64_t dC =
        machine.cardRequests >= before.cardRequests ? machine.cardRequests - before.cardRequests : 0;
    // From 500 to 620 is 120 new requests and fires; from 500 to 590 does not.
    if (dA >= 100) {
      out.candidates.push_back({"security.attackWave",
                                site,
                                machine.machine,
                                "warning",
                                std::to_string(dA) + " requests with attack patterns on " + site + " (" +
                                    machine.machine + ") since the previous check.",
                                AlertLink(site, "an-security-attackPatterns"),
                                {Number("requests", static_cast<double>(dA))}});
    }
    // A single new request is enough here, and it is critical at once.
    if (dC > 0) {
      out.candidates.push_back({"pci.cardNumber",
                                site,
                                machine.machine,
                                "critical",
                                std::to_string(dC) + " new requests with a card number in the URL on " +
                                    site + " (" + machine.machine + ").",
                                AlertLink(site, "an-security-cardNumbers"),
                                {Number("requests", static_cast<double>(dC)), Text("pciV4", "3.5.1")}});
    }
  }
  // This must come after the comparisons: `before` refers to the same map entry, and storing first
  // would make both differences 0.
  previous[totalsKey] = {machine.attackRequests, machine.cardRequests};
}

void AppPoolFailureRule(const MachineContext& context, int64_t now, RuleOutput& out) {
  const std::string& machine = context.machine;
  std::map<std::string, std::vector<const ContextEvent*>> failures;
  for (const ContextEvent& event : context.events) {
    // An ordinary recycle is not a failure. 900 seconds are the 15 minutes named in the alert
    // text.
    if (event.kind != "recycle" && event.time >= now - 900) failures[event.appPool].push_back(&event);
  }
  for (const ContextSite& site : context.sites) {
    // Pools without failures are recorded too, so that a pool that has recovered counts as judged.
    // The site part is derived exactly as for the candidates below, or the keys would not match.
    out.evaluated.push_back(AlertKey("apppool.failure", SingleSite(SitesOfPool(context, site.appPool)),
                                     machine + "/" + site.appPool));
  }
  // Failures that name no pool are collected under an empty one; its key has to be judged even
  // when there are none.
  out.evaluated.push_back(AlertKey("apppool.failure", "", machine + "/"));
  for (const auto& [pool, events] : failures) {
    const std::string sites = SitesOfPool(context, pool);
    const std::string site = SingleSite(sites);
    const std::string subject = machine + "/" + pool;
    // Covers pools that no configured site uses. For the others it repeats a key already recorded
    // above.
    out.evaluated.push_back(AlertKey("apppool.failure", site, subject));
    bool rapidFail = false;
    std::string kinds;
    for (const ContextEvent* event : events) {
      rapidFail = rapidFail || event->kind == "rapidFail";
      if (kinds.find(event->kind) != std::string::npos) continue;
      if (!kinds.empty()) kinds += ", ";
      kinds += event->kind;
    }
    const std::string label = pool.empty() ? "w3wp" : "app pool " + pool;
    std::string text =
        std::to_string(events.size()) + " worker process failure(s) of " + label + " on " + machine;
    if (!sites.empty()) text += " (site " + sites + ")";
    text += " in the last 15 minutes: " + kinds;
    text += rapidFail ? ". Rapid-fail protection stopped the app pool, so the site answers 503." : ".";
    // Rapid-fail makes the alert critical, since the pool is then stopped and does not just
    // restart.
    out.candidates.push_back({"apppool.failure",
                              site,
                              subject,
                              rapidFail ? "critical" : "warning",
                              text,
                              site.empty() ? kAgentsLink : AlertLink(site, "an-overview-serverEvents"),
                              {Number("failures", static_cast<double>(events.size())), Text("appPool", pool),
                               Text("kinds", kinds), Text("last", FormatUtcIso(events.back()->time))}});
  }
}

void CertificateExpiringRule(const MachineContext& context, int64_t now, RuleOutput& out) {
  const std::string& machine = context.machine;
  for (const ContextCertificate& certificate : context.certificates) {
    const std::string subject = machine + "/" + certificate.binding;
    // A certificate shared by several sites is reported for the machine, with no site and the link
    // to the agents page.
    const std::string site = certificate.sites.size() == 1 ? certificate.sites.front() : "";
    out.evaluated.push_back(AlertKey("certificate.expiring", site, subject));
    const std::string link = site.empty() ? kAgentsLink : AlertLink(site, "an-overview-serverEvents");
    if (!certificate.error.empty()) {
      out.candidates.push_back(
          {"certificate.expiring",
           site,
           subject,
           "critical",
           "The certificate for " + certificate.binding + " on " + machine + " (thumbprint " +
               certificate.thumbprint + ") is not in the certificate store: HTTPS on that binding fails.",
           link,
           {Text("binding", certificate.binding), Text("thumbprint", certificate.thumbprint),
            Text("error", certificate.error)}});
      // There is no certificate to take an expiry from, so the day count below must not run.
      continue;
    }
    // Rounding down matters after expiry: one hour past is -1 and reads "expired 1 day(s) ago",
    // where cutting off the fraction would give 0 and "expires in 0 day(s)".
    const int64_t days =
        static_cast<int64_t>(std::floor(static_cast<double>(certificate.notAfter - now) / 86400.0));
    // 30.9 days left round down to 30 and warn. From 7.9 days on the count is 7 and the alert is
    // critical.
    if (days > 30) continue;
    const std::string dayText = days < 0 ? "expired " + std::to_string(-days) + " day(s) ago"
                                         : "expires in " + std::to_string(days) + " day(s)";
    const std::string expires = FormatUtcIso(certificate.notAfter);
    // The first 10 characters of the ISO time are its date; the full time goes into the values.
    out.candidates.push_back(
        {"certificate.expiring",
         site,
         subject,
         days <= 7 ? "critical" : "warning",
         "The certificate for " + certificate.binding + " on " + machine + " (" + certificate.subject + ") " +
             dayText + ", on " + expires.substr(0, 10) + ".",
         link,
         {Text("binding", certificate.binding), Number("days", static_cast<double>(days)),
          Text("expires", expires), Text("subject", certificate.subject)}});
  }
}

void DiskLogVolumeRule(const MachineContext& context, RuleOutput& out) {
  const std::string& machine = context.machine;
  for (const ContextDisk& disk : context.disks) {
    // A size of 0 would divide by zero below, and such a volume gets no verdict.
    if (disk.totalBytes == 0) continue;
    const std::string subject = machine + "/" + disk.path;
    out.evaluated.push_back(AlertKey("disk.logVolume", "", subject));
    const double freeShare = static_cast<double>(disk.freeBytes) / static_cast<double>(disk.totalBytes);
    // A volume is fine only with both a tenth and 5 GiB free. 4 of 20 GiB is 20% but warns for its
    // size; 50 of 1000 GiB is ample but warns at 5%.
    if (freeShare >= 0.1 && disk.freeBytes >= kFiveGiB) continue;
    out.candidates.push_back(
        {"disk.logVolume",
         "",
         subject,
         freeShare < 0.03 ? "critical" : "warning",
         "The volume " + disk.path + " on " + machine + " has " +
             OneDecimal(static_cast<double>(disk.freeBytes) / 1073741824.0) + " GB free (" +
             FormatPercent(freeShare) + "%). When it is full, the web server can no longer write its logs.",
         kAgentsLink,
         {Text("volume", disk.path), Number("freeBytes", static_cast<double>(disk.freeBytes)),
          Number("freeShare", freeShare)}});
  }
}

void JudgeByMachine(const std::vector<Alert>& alerts, RuleOutput& out) {
  for (const Alert& alert : alerts) {
    // The subject of a p95 alert is the site, not a machine, so nothing can be derived from it
    // here.
    if (alert.state == "resolved" || alert.rule == "performance.p95Regression") continue;
    const bool ofContext = alert.rule == "apppool.failure" || alert.rule == "certificate.expiring" ||
                           alert.rule == "disk.logVolume";
    // Context rules write their subject as "machine/pool", "machine/binding" or "machine/volume",
    // and the part before the first '/' is the machine. It is put in lower case for the lookups,
    // so both sets must hold lower-case names.
    const std::string machine =
        ToLowerAscii(ofContext ? alert.subject.substr(0, alert.subject.find('/')) : alert.subject);
    if (machine.empty()) continue;
    // If a machine's context was read but its disk, pool or binding no longer appears, no rule
    // visits that key, and an open alert would stay without a verdict for good. The same holds for
    // a machine that has left `present`. Recording the key does not cancel a candidate that a rule
    // has added.
    if ((ofContext && out.contextRead.contains(machine)) || !out.present.contains(machine))
      out.evaluated.push_back(AlertKey(alert));
  }
}

void AgentSilentRule(const AgentSeen& agent, int64_t now, RuleOutput& out) {
  // The address is preferred because an agent that has never answered may have no known machine
  // name.
  const std::string subject = !agent.address.empty() ? agent.address : agent.machine;
  out.evaluated.push_back(AlertKey("agent.silent", "", subject));
  if (!agent.silent) return;
  // Whole minutes, rounded down: 310 seconds give 5. -1 marks an agent that was never heard, and
  // it also goes into the values as such.
  const int64_t minutes = agent.lastContact != 0 ? (now - agent.lastContact) / 60 : -1;
  std::string text = "The agent on " + subject;
  // The machine name is added only when it says more than the subject already does.
  if (!agent.machine.empty() && agent.machine != subject) text += " (" + agent.machine + ")";
  text += agent.lastContact != 0 ? " has not been heard for " + std::to_string(minutes) + " minutes."
                                 : " has never answered.";
  out.candidates.push_back(
      {"agent.silent",
       "",
       subject,
       "warning",
       text,
       kAgentsLink,
       {Number("minutes", static_cast<double>(minutes)),
        Text("lastContact", agent.lastContact != 0 ? FormatUtcIso(agent.lastContact) : "")}});
}

}  // namespace tarv::net
