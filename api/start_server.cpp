#include "api/start_server.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "agent/agent.h"
#include "api/api_handler.h"
#include "api/key_refusals.h"
#include "api/page_sessions.h"
#include "api/role_state.h"
#include "api/settings_routes.h"
#include "api/setup_routes.h"
#include "cluster/cluster.h"
#include "cluster/ingest.h"
#include "compliance/audit.h"
#include "config/key_store.h"
#include "config/keys.h"
#include "config/registry.h"
#include "config/server_url.h"
#include "mcp/mcp_http.h"
#include "net/body_files.h"
#include "net/http_server.h"
#include "net/tls_state.h"
#include "platform/crypto/crypto.h"
#include "platform/memory.h"
#include "report/service/report_page.h"
#include "report/texts/english_texts.h"
#include "schedules/schedules.h"

namespace tarv::net {
namespace {

constexpr int kServerPort = 7788;
constexpr int kPagePort = 7668;

// Where the server runs, for the pairing commands of this machine.
RunningServerNote serverNote;

std::vector<std::string> SiteSourcePaths(const std::string& site) { return StoreSummariesOfSite(site, ""); }

void MoveKeysFromRegistry() {
  const KeyMigration migration = MigrateKeysFromRegistry();
  if (migration.moved != 0) {
    std::fprintf(
        stderr, "Tarv: %d key(s) moved from the machine's settings to %s, readable only by its owner\n",
        migration.moved, KeysPath().c_str());
  }
  if (!migration.removed) {
    std::fprintf(stderr, "Tarv: the keys in %s could not be removed; run once as root\n",
                 SettingsKeyFile().c_str());
  }
  if (const std::string warning = TakeKeyStoreWarning(); !warning.empty()) {
    std::fprintf(stderr, "Tarv: %s\n", warning.c_str());
  }
}

}  // namespace

bool LargeBodyKeyCheck(const std::string& key) {
  std::string name;
  return SameSecret(key, ServerKey()) || FindAgentByKey(key, name);
}

// What /api/settings says of the running role: taken from the start, not
// from the settings, which may have changed since.
void RecordRoleSummary(const ServerOptions& options, int port) {
  RoleSummary summary;
  summary.role = !options.serve ? "page" : options.agent ? "agent" : "server";
  summary.port = port;
  summary.thumbprint = serverThumbprint;
  summary.mask = options.mask;
  // The settings screen makes a key for each run; only a role is given one.
  summary.keyGiven = options.serve && !options.key.empty();
  if (options.agent) {
    summary.intervalSeconds = options.agentOptions.intervalSeconds;
    summary.keepDays = options.agentOptions.keepDays;
  } else {
    summary.intervalSeconds = options.clusterOptions.intervalSeconds;
    summary.keepDays = options.clusterOptions.keepDays;
  }
  summary.cpuPercent = options.agentOptions.cpuPercent;
  summary.iis = options.agentOptions.readIis;
  summary.pushUrl = options.agentOptions.pushUrl;
  summary.agents = static_cast<int>(options.clusterOptions.pulls.size());
  summary.eventLog = options.clusterOptions.alerts.eventLog;
  summary.webhook = !options.clusterOptions.alerts.webhook.empty();
  summary.syslog = options.clusterOptions.alerts.syslog;
  summary.reportsFile = ReportsFilePath();
  if (options.audit && options.serve) summary.auditTrail = AuditPath();
  SetRoleSummary(summary);
}

int StartServer(const ServerOptions& options, std::string& error) {
  // Before any connection thread: the settings screen may first seal a secret on one.
  platform::PrepareCrypto();
  if (const char* memory = std::getenv(kServerMemoryVariable);
      memory == nullptr || memory != std::string_view(kServerMemoryHeap))
    platform::KeepLargeBlocksMapped();
  serverOptions = options;
  reportPage = LoadReportPage();
  if (reportPage.empty()) {
    error = "the report page is missing from this build";
    return 0;
  }
  englishTexts = JsonValue();
  LoadEnglishTexts(englishTexts, reportPage);
  const bool serve = options.serve;
  if (serve) {
    McpOptions mcp;
    mcp.reportPage = reportPage;
    mcp.mask = options.mask;
    mcp.scan = options.read;
    if (!options.agent) mcp.sitePaths = SiteSourcePaths;
    mcp.setupJson = SetupJson;
    mcp.settingsJson = SettingsAllJson;
    ResetMcpHttpState(&mcp);
    SetPathBodyBound("/mcp", kMaxMcpMessageBytes);
  } else {
    ResetMcpHttpState(nullptr);
  }
  {
    // Routes still running from an earlier role meet the new cache or none.
    std::scoped_lock hold(analysisLock, reportCacheLock);
    analysisJob = std::make_unique<AnalysisJob>(options.read);
  }
  serverThumbprint.clear();
  if (serve && options.tls) {
    std::string tlsError;
    if (!StartTls(tlsError)) {
      error = "TLS could not start: " + tlsError + " (--no-tls runs without, for a test on this machine)";
      return 0;
    }
    serverThumbprint = ServerThumbprint();
  }
  SetTlsActive(!serverThumbprint.empty());
  SetAuditActive(options.audit && serve);
  if (serve) MoveKeysFromRegistry();

  // Every network role runs with a key, and so does the settings screen: a
  // screen without one would let any local program change the settings.
  std::string key = options.key;
  if (key.empty()) key = GetOrCreateToken(nullptr);
  if (key.empty()) key = GenerateKey();
  SetServerKey(key);
  if (key.empty()) {
    error = "this mode needs a key, and one could not be created";
    return 0;
  }

  // Sessions of an earlier role stood for its key and its port.
  PageSessions().Clear();

  int port = options.port;
  if (port == 0) {
    port = ReadRegPort(serve ? "ServerPort" : "PagePort");
    if (port == 0) port = serve ? kServerPort : kPagePort;
  }
  if (!ListenHttp(port, serve, ApiHandler, error, options.bindAddress)) return 0;
  if (serve && options.agent) {
    if (!StartAgent(options.agentOptions, error)) {
      StopHttp();
      return 0;
    }
  } else if (serve) {
    if (!StartCluster(options.clusterOptions, error)) {
      StopHttp();
      return 0;
    }
    SetTokenChecker(LargeBodyKeyCheck);
    SetPathBodyFile("/api/ingest", IngestBodyCheck);
    // A second server on this machine leaves the first one's note.
    serverNote.Take(ServerUrlOf(TlsActive(), ListeningPort()));
  }
  RecordRoleSummary(options, ListeningPort());
  return ListeningPort();
}

void StopServer() {
  serverNote.Drop();
  StopHttp();
  SetTokenChecker({});
  SetPathBodyBound("/mcp", 0);
  SetPathBodyFile("/api/ingest", {});
  // The refusals counted in the last minute are not lost with the role.
  for (const AuditEntry& entry : RefusedKeys().TakeEnded(0, true)) WriteAudit(entry);
  if (serverOptions.agent) {
    StopAgent();
  } else if (serverOptions.serve) {
    StopCluster();
  }
  std::scoped_lock hold(analysisLock, reportCacheLock);
  analysisJob.reset();
}

bool ServingRole() { return serverOptions.serve && ServerRunning(); }

std::string ServerKeyWide() { return ServerKey(); }

}  // namespace tarv::net
