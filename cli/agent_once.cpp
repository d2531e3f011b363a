// One agent round from the command line: the agent options filled from the
// options given and the stored settings, one round on this thread, its status
// document on standard output.

#include <cstdio>
#include <string>

#include "agent/agent.h"
#include "cli/arg_error.h"
#include "cli/report_modes.h"
#include "config/keys.h"
#include "config/registry.h"

namespace tarv {
namespace {

// A server address as the agent pushes to it: no trailing "/", and a scheme
// when it has none.
std::string PushAddress(std::string url, bool noTls) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (!url.empty() && url.find("://") == std::string::npos) url = (noTls ? "http://" : "https://") + url;
  return url;
}

// A value from the command line wins over the stored setting. Numbers are tested with >= 0 because
// -1 means not given, so --cpu 0 is kept as 0 and does not fall back to the stored percentage.
net::AgentOptions AgentOptionsOf(const CommandLine& line) {
  net::AgentOptions options;
  options.store = line.store;
  options.intervalSeconds = line.interval >= 0 ? line.interval : ReadRegDword("AgentInterval", 60);
  options.keepDays = line.keepDays >= 0 ? line.keepDays : ReadRegDword("AgentKeepDays", 7);
  options.cpuPercent = line.cpu >= 0 ? line.cpu : ReadRegDword("AgentCpuPercent", 10);
  // Either side can turn IIS reading off: --no-iis, or a stored AgentReadIis of 0.
  options.readIis = !line.noIis && ReadRegDword("AgentReadIis", 1) != 0;
  options.context = !line.noContext;
  // Paths given on the command line replace the stored list; the two are not merged.
  options.paths = !line.agentPaths.empty() ? line.agentPaths : ReadRegMultiString("AgentPaths");
  options.machine = line.machine;
  options.sshKeyFile = !line.sshKeyFile.empty() ? line.sshKeyFile : ReadRegString("SshKeyFile");
  options.sshKnownHosts = !line.sshKnownHosts.empty() ? line.sshKnownHosts : ReadRegString("SshKnownHosts");
  options.pushUrl = PushAddress(!line.push.empty() ? line.push : ReadRegString("AgentServerUrl"), line.noTls);
  options.pushKey = !line.pushKey.empty() ? line.pushKey : GetServerKey();
  options.pairCode = line.pair;
  options.read = line.scanOptions;
  return options;
}

// failOn is compared with 0 because 0 is a level that can be given. windowGiven must already be
// set, which happens after parsing.
bool HasReportOptions(const CommandLine& line) {
  return line.mcp || !line.comparePaths.empty() || !line.out.empty() || !line.format.empty() || line.failOn >= 0 ||
         line.windowGiven || !line.table.empty() || line.tables || line.withText || !line.reportPaths.empty();
}

}  // namespace

int RunAgentOnce(CommandLine& line) {
  if (line.server) return ArgError("a machine runs either --agent or --server; they are separate services", "--agent");
  if (!line.pulls.empty()) return ArgError("--pull belongs to --server: the server fetches from its agents", "--pull");
  if (!line.service && (!line.webhook.empty() || !line.syslog.empty() || line.noEventLog)) {
    return ArgError("--webhook, --syslog and --no-eventlog belong to --server: the server sends the alerts",
                    "--webhook");
  }
  if (HasReportOptions(line)) return ArgError("--server and --agent cannot be combined with report options", "--agent");
  if (!line.pair.empty() && !line.pushKey.empty()) {
    return ArgError("--pair and --push-key are two ways to the same thing; give one of them", "--pair");
  }
  // The push check works on the resolved options, so a stored address or key counts like one given
  // as an option.
  const net::AgentOptions options = AgentOptionsOf(line);
  if (!options.pushUrl.empty() && options.pushKey.empty() && options.pairCode.empty()) {
    return ArgError("--push needs a key: --pair <pairing key> the first time, or --push-key", "--push");
  }
  const int failures = net::AgentRound(options);
  const std::string status = net::AgentStatusJson();
  std::fwrite(status.data(), 1, status.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  // The status document is written even when the round had failures. Their count is folded into 1,
  // so two failures do not look like the 2 of a refused argument.
  return failures != 0 ? 1 : 0;
}

}  // namespace tarv
