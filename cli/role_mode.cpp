#include "cli/role_mode.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "agent/agent.h"
#include "agent/push.h"
#include "api/start_server.h"
#include "cli/arg_error.h"
#include "cli/options.h"
#include "cli/service_modes.h"
#include "cli/settings_modes.h"
#include "cluster/pull_address.h"
#include "cluster/pull_agent.h"
#include "core/names.h"
#include "config/keys.h"
#include "config/registry.h"
#include "config/settings.h"
#include "core/text.h"
#include "core/version.h"
#include "forward/etw.h"
#include "forward/forward.h"
#include "net/http_server.h"
#include "platform/env.h"
#include "platform/processes/stop_signal.h"
#include "service/close_window.h"
#include "service/services.h"

namespace tarv {
namespace {

// The exit code of one agent round: a push that reached no server, or lines
// the forwarder could not deliver, fail it as a summary that failed does,
// each with its sentence.
int OnceOutcome(int failures) {
  int code = failures != 0 ? 1 : 0;
  const net::AgentState state = net::AgentStateCopy();
  if (!state.options.pushUrl.empty() && !state.push.error.empty()) {
    // Without a key the pairing failed: no later round goes further.
    if (state.options.pushKey.empty() && !state.options.pairCode.empty()) {
      std::fprintf(stderr, "Tarv: pairing with %s failed: %s\n", state.options.pushUrl.c_str(),
                   NetWordSentence(state.push.error).c_str());
    } else {
      std::fprintf(stderr, "Tarv: the push to %s failed: %s; the summaries go at the next round\n",
                   state.options.pushUrl.c_str(), NetWordSentence(state.push.error).c_str());
    }
    code = 1;
  }
  const net::ForwardCounters forward = net::ForwardCountersNow();
  if (forward.enabled && (forward.failures != 0 || forward.downSince != 0)) {
    std::fprintf(stderr, "Tarv: forwarding failed in this round: %s\n",
                 VisibleText(forward.lastError).c_str());
    code = 1;
  }
  return code;
}

// A running agent's console: once when its pushes begin to fail, once when
// they go again.
void SayPushOutage(const std::string& url, const std::string& error) {
  if (error.empty()) {
    std::fprintf(stderr, "Tarv: the push to %s works again\n", url.c_str());
  } else {
    std::fprintf(stderr, "Tarv: the push to %s failed: %s; the summaries wait in the store until it answers\n",
                 url.c_str(), NetWordSentence(error).c_str());
  }
}

// A running server's console: once when pulling an agent begins to fail,
// once when it goes again.
void SayPullOutage(const std::string& address, const std::string& error) {
  if (error.empty()) {
    std::fprintf(stderr, "Tarv: pulling %s works again\n", address.c_str());
  } else {
    std::fprintf(stderr, "Tarv: pulling %s failed: %s; it is tried again every round\n", address.c_str(),
                 NetWordSentence(error).c_str());
  }
}

bool AgentOptionsGiven(const CommandLine& l) {
  return l.once || l.noIis || !l.store.empty() || !l.push.empty() || !l.pushKey.empty() ||
         !l.machine.empty() || !l.agentPaths.empty() || l.interval >= 0 || l.keepDays >= 0 || l.cpu >= 0;
}

bool ReportOptionsGiven(const CommandLine& l) {
  return l.mcp || !l.comparePaths.empty() || !l.out.empty() || !l.format.empty() || l.failOn >= 0 ||
         l.windowGiven || !l.table.empty() || l.tables || l.withText || !l.reportPaths.empty();
}

int OrRegistry(int32_t given, const char* name, int fallback) {
  return given >= 0 ? given : ReadRegDword(name, fallback);
}

std::string PushUrl(const CommandLine& line) {
  std::string url = !line.push.empty() ? line.push : ReadRegString("AgentServerUrl");
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (!url.empty() && url.find("://") == std::string::npos) url = (line.noTls ? "http://" : "https://") + url;
  return url;
}

net::AgentOptions FillAgentOptions(const CommandLine& line) {
  net::AgentOptions agent;
  agent.store = line.store;
  agent.intervalSeconds = OrRegistry(line.interval, "AgentInterval", 60);
  agent.keepDays = OrRegistry(line.keepDays, "AgentKeepDays", 7);
  agent.cpuPercent = OrRegistry(line.cpu, "AgentCpuPercent", 10);
  agent.readIis = !line.noIis && ReadRegDword("AgentReadIis", 1) != 0;
  agent.context = !line.noContext;
  agent.paths = !line.agentPaths.empty() ? line.agentPaths : ReadRegMultiString("AgentPaths");
  agent.machine = line.machine;
  agent.sshKeyFile = !line.sshKeyFile.empty() ? line.sshKeyFile : ReadRegString("SshKeyFile");
  agent.sshKnownHosts = !line.sshKnownHosts.empty() ? line.sshKnownHosts : ReadRegString("SshKnownHosts");
  agent.pushUrl = PushUrl(line);
  agent.pushKey = !line.pushKey.empty() ? line.pushKey : GetServerKey();
  // The key a pairing gave delivers only under the name that pairing gave.
  const std::string paired = line.pushKey.empty() && !agent.pushUrl.empty() ? GetPairedMachine() : "";
  if (!paired.empty() && agent.machine != paired) {
    if (!agent.machine.empty()) {
      std::fprintf(stderr, "Tarv: this agent was paired as %s, so it pushes under that name, not as %s\n",
                   VisibleText(paired).c_str(), VisibleText(agent.machine).c_str());
    }
    agent.machine = paired;
  }
  agent.pairCode = line.pair;
  agent.read = line.scanOptions;
  return agent;
}

// False with the refused --pull value.
bool FillClusterOptions(const CommandLine& line, net::ClusterOptions& cluster, std::string& badPull) {
  cluster.store = line.store;
  cluster.intervalSeconds = OrRegistry(line.interval, "PullInterval", 60);
  cluster.keepDays = OrRegistry(line.keepDays, "ClusterKeepDays", 7);
  cluster.machineStoreBytes = static_cast<uint64_t>(ReadRegDword("ClusterMachineMib", 20480)) << 20;
  cluster.alerts.eventLog = !line.noEventLog && ReadRegDword("AlertEventLog", 1) != 0;
  cluster.alerts.webhook = !line.webhook.empty() ? line.webhook : StoredWebhook();
  cluster.alerts.syslog = !line.syslog.empty() ? line.syslog : ReadRegString("AlertSyslog");
  if (line.pulls.empty()) {
    for (const AgentKey& stored : ListAgentKeys()) {
      if (stored.address != kServerEntry)
        cluster.pulls.push_back({stored.address, stored.key, stored.thumbprint});
    }
  }
  for (const std::string& pull : line.pulls) {
    net::AgentSpec spec;
    if (!net::ParsePullSpec(pull, spec)) {
      badPull = pull;
      return false;
    }
    // The certificate learned at an earlier first contact pins this run too.
    if (spec.fingerprint.empty()) spec.fingerprint = KeptAgentThumbprint(spec.address);
    cluster.pulls.push_back(std::move(spec));
  }
  return true;
}

// The key's last four characters: enough to tell keys apart, too few to use.
std::string KeyEnd(const std::string& key) {
  return key.size() <= 4 ? std::string(key.size(), '*') : "..." + key.substr(key.size() - 4);
}

// Configures the forwarder when a target is given or stored; a value ends the
// run with it.
std::optional<int> StartForwarder(const CommandLine& line) {
  net::ForwardOptions forward;
  forward.target = !line.forward.empty() ? line.forward : ReadRegString("ForwardTo");
  if (forward.target.empty()) return std::nullopt;
  forward.what = !line.forwardWhat.empty() ? line.forwardWhat : ReadRegString("ForwardWhat");
  // The settings take the format in any case ("CEF"); the forwarder wants
  // the word.
  forward.format = !line.forwardFormat.empty() ? line.forwardFormat : ToLowerAscii(ReadRegString("ForwardFormat"));
  forward.site = line.machine;
  std::string error;
  if (!net::ConfigureForward(forward, error)) {
    std::fprintf(stderr, "--forward: %s\n", error.c_str());
    return 2;
  }
  std::fprintf(stderr, "Tarv: forwarding log lines to %s%s\n", forward.target.c_str(),
               forward.what.empty() ? "" : (" (" + forward.what + ")").c_str());
  return std::nullopt;
}

void PrintEtwLine(const std::string& line) {
  // One write per line, so that lines from the listener's thread never mix.
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void StartEtwListener() {
  net::EtwOptions etw;
  etw.sessionName = "Tarv";
  etw.onLine = PrintEtwLine;
  std::string error;
  // On this system the event session is a feed of W3C lines that another
  // program writes; the agent's status counts what arrives.
  if (net::StartEtw(etw, error)) {
    std::atexit(net::StopEtw);
    std::fprintf(stderr,
                 "Tarv: listening for log events on %s: W3C lines written there are read as they come;\n"
                 "Tarv: the agent's status (/api/agent/status, and the agents table of the server's page) counts "
                 "what arrives\n",
                 net::EtwFeedPath(etw.sessionName).c_str());
    return;
  }
  std::fprintf(stderr, "Tarv: the event feed is not on: %s\nTarv: the log files stay the source\n", error.c_str());
}

int RunStarted(const net::ServerOptions& options) {
  const int port = StartServerOrSay(options);
  if (port == 0) return 1;
  const std::string key = KeyEnd(net::ServerKeyWide());
  const char* scheme = net::TlsActive() ? "HTTPS" : "HTTP";
  const char* whose = options.key.empty() ? "tarv --show-key shows it" : "the one given with --key";
  if (options.agent) {
    const std::string& push = options.agentOptions.pushUrl;
    std::fprintf(stderr, "Tarv %s: agent on port %d over %s, %s, every %d s. Key: %s (%s)\n", kVersion, port, scheme,
                 push.empty() ? "waiting for the server to fetch" : ("sending to " + push).c_str(),
                 options.agentOptions.intervalSeconds, key.c_str(), whose);
  } else {
    std::fprintf(stderr, "Tarv %s: serving the API on port %d over %s, fetching from %zu agent(s). Key: %s (%s)\n",
                 kVersion, port, scheme, options.clusterOptions.pulls.size(), key.c_str(), whose);
  }
  std::fprintf(stderr, "Press Ctrl+C to stop.\n");
  // A role keeps serving (a service must not be kept from starting by a
  // folder another user made), but says that --stop cannot reach it.
  if (const std::string problem = net::RuntimeFolderProblem(); !problem.empty()) {
    std::fprintf(stderr, "Tarv: tarv --stop cannot reach this process: %s\n", problem.c_str());
  }
  net::StartCloseWindow();
  net::WaitForCloseRequest();
  net::StopServer();
  return 0;
}

}  // namespace

int StartServerOrSay(const net::ServerOptions& options) {
  std::string error;
  const int port = net::StartServer(options, error);
  if (port == 0) std::fprintf(stderr, "Tarv: %s\n", error.c_str());
  return port;
}

std::optional<ArgProblem> RoleOptionProblem(const CommandLine& l) {
  const bool role = l.agent || l.server || l.service;
  if (!role && (AgentOptionsGiven(l) || !l.pulls.empty() || !l.key.empty())) {
    return ArgProblem{"these options belong to --agent or --server", "--agent"};
  }
  if (l.agent && l.server) {
    return ArgProblem{"a machine runs either --agent or --server; they are separate services", "--agent"};
  }
  if (!l.agent && (!l.push.empty() || !l.pushKey.empty() || !l.agentPaths.empty() || l.noIis || l.cpu >= 0 ||
                   !l.machine.empty())) {
    return ArgProblem{"--push, --push-key, --agent-path, --no-iis, --cpu and --machine belong to", "--agent"};
  }
  // The name goes to the server and becomes its folder there.
  if (const std::string fault = NameFault(l.machine); !fault.empty()) return ArgProblem{fault, "--machine"};
  if (!l.machine.empty() && ReservedStoreName(l.machine)) {
    return ArgProblem{"a server keeps its own files under this name: --machine names a machine", "--machine"};
  }
  if (l.agent && !l.pulls.empty()) {
    return ArgProblem{"--pull belongs to --server: the server fetches from its agents", "--pull"};
  }
  if (!l.server && !l.service && (!l.webhook.empty() || !l.syslog.empty() || l.noEventLog)) {
    return ArgProblem{"--webhook, --syslog and --no-eventlog belong to --server: the server sends the alerts",
                      "--webhook"};
  }
  if (l.once && !l.agent) return ArgProblem{"--once belongs to", "--agent"};
  // A key given here serves like the stored one, so it meets the same rules.
  if (const SettingDef* keyRow = FindSetting("key"); !l.key.empty() && keyRow != nullptr) {
    if (std::string code = ValidateSetting(*keyRow, l.key); !code.empty()) {
      return ArgProblem{SettingErrorSentence(code), "--key"};
    }
  }
  if (role && ReportOptionsGiven(l)) {
    return ArgProblem{"--server and --agent cannot be combined with report options", l.agent ? "--agent"
                                                                                     : l.server
                                                                                         ? "--server"
                                                                                         : "--service"};
  }
  return std::nullopt;
}

int RunNetworkRoleMode(CommandLine& line) {
  // A stop asked for while the role starts waits until it has started and is
  // then a clean stop; only the main thread takes the stop signals, and every
  // thread started from here on inherits the mask. One round (--once) stays
  // stoppable as any command is.
  if (!line.once) platform::BlockStopSignals();
  if (auto problem = RoleOptionProblem(line)) return ArgError(problem->message, problem->argument);
  net::ServerOptions options;
  options.serve = true;
  options.bindAddress = line.bind;
  if (options.bindAddress.empty()) options.bindAddress = platform::GetEnv("TARV_BIND").value_or("");
  options.tls = !line.noTls && ReadRegDword("Tls", 1) != 0;
  options.port = static_cast<int32_t>(line.port);
  options.mask = line.mask || ReadMaskDefault();
  options.audit = !line.noAudit;
  if (auto ended = StartForwarder(line)) return *ended;
  if (line.etw && !line.agent) {
    return ArgError("--etw belongs to --agent: it reads along on the web server itself", "--etw");
  }
  if (line.etw) StartEtwListener();
  options.read = line.scanOptions;
  options.key = line.key;
  options.agent = line.agent;
  options.agentOptions = FillAgentOptions(line);
  if (!line.pair.empty() && !line.pushKey.empty()) {
    return ArgError("--pair and --push-key are two ways to the same thing; give one of them", "--pair");
  }
  if (line.agent && !options.agentOptions.pushUrl.empty() && options.agentOptions.pushKey.empty() &&
      line.pair.empty()) {
    return ArgError("--push needs a key: --pair <pairing key> the first time, or --push-key", "--push");
  }
  std::string badPull;
  if (!FillClusterOptions(line, options.clusterOptions, badPull)) {
    return ArgError("--pull takes an agent and its key, such as web01:7788=KEY, not", badPull);
  }
  if (line.once) {
    const int failures = net::AgentRound(options.agentOptions);
    const std::string status = net::AgentStatusJson();
    std::fwrite(status.data(), 1, status.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return OnceOutcome(failures);
  }
  net::SetPushOutagePrinter(SayPushOutage);
  net::SetPullOutagePrinter(SayPullOutage);
  if (line.service) return RunAsService(options, line.agent ? net::kAgentServiceName : net::kServerServiceName);
  return RunStarted(options);
}

}  // namespace tarv
