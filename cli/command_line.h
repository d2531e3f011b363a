#pragma once

// The parsed command line: one record per Run, filled left to right by the
// option table (cli/options.h), checked and resolved by Run, then handed to
// exactly one mode. Strings are UTF-8 as the arguments came; an empty string
// means "not given"; a repeated value option keeps its last value, a path
// option appends, a switch stays set. Numbers that a mode must tell apart
// from "not given" are -1 when absent.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "logs/scan.h"
#include "report/context.h"

namespace tarv {

struct CommandLine {
  // Path lists, in the order given.
  std::vector<std::string> reportPaths;   // --report, --open; --site and this machine's logs fill it in
  std::vector<std::string> comparePaths;  // --compare: the previous period
  std::vector<std::string> searchPaths;   // --search
  std::vector<std::string> summaryPaths;  // --summary
  std::vector<std::string> agentPaths;    // --agent-path: [name=]folder
  std::vector<std::string> pulls;         // --pull: address[:port]=KEY[#FINGERPRINT]

  // Report, search and source values.
  std::string out;            // --out: output target ("-" or empty: standard output)
  std::string format;         // --format, as typed (modes lower-case it)
  std::string table;          // --table: "chapter.analysis"
  std::string query;          // --query, or the first free argument of a search
  std::string site;           // --site: an IIS site by name
  std::string iisServer;      // --sites value or --site's second value, leading backslashes removed
  std::string logFormat;      // --log-format: a format line or a configuration file
  std::string logFormatName;  // --log-format-name
  std::string explainCode;    // --explain
  std::string kind;           // --kind: status, win32 or httperr
  std::string sshKeyFile;     // --ssh-key
  std::string sshKnownHosts;  // --ssh-known-hosts
  // Files an ssh:// source listed that the server would not give, each under
  // its local folder with the server's answer; the inventory names them.
  std::vector<SourceFile> unreadOnServer;

  // Administration values.
  std::string reportNow;          // --report-now
  std::string day;                // --day
  std::string signOff;            // --sign-off
  std::string finding;            // --finding
  std::string findingStatus;      // --status
  std::string noteText;           // --note-text
  std::string grantServiceLogon;  // --grant-service-logon
  std::string sshSavePassword;    // --ssh-save-password: target
  std::string sshForgetPassword;  // --ssh-forget-password: target
  std::string ninjaUrl;           // --ninja-url
  std::string ninjaClientId;      // --ninja-client-id
  std::string ninjaClientSecret;  // --ninja-client-secret (a secret: see cli/secret_value.h)
  std::string pairNote;           // --note

  // Settings and schedule values.
  std::string reportSet;     // --report-set: schedule name
  std::string reportRemove;  // --report-remove
  std::string reportPath;    // --report-path
  std::string every;         // --every
  std::string on;            // --on
  std::string at;            // --at
  std::string period;        // --period
  std::string getName;       // --get
  std::string setName;       // --set: the setting
  std::optional<std::string> setValue;  // --set's second value; nullopt when none followed
  std::string tryName;       // --try: the setting
  std::string tryValue;      // --try's optional second value

  // Network roles, services and remote administration values.
  std::string setupRole;        // --setup's optional word
  std::string serviceCommand;   // "install", "remove", "start" or "stop" from --service-<command>
  std::string serviceName;      // agent or server, the value of that option
  std::string account;          // --account
  std::string password;         // --password (a secret)
  std::string bind;             // --bind
  std::string forward;          // --forward
  std::string forwardWhat;      // --forward-what
  std::string forwardFormat;    // --forward-format
  std::string webhook;          // --webhook
  std::string syslog;           // --syslog
  std::string store;            // --store
  std::string push;             // --push
  std::string pushKey;          // --push-key (a secret)
  std::string pair;             // --pair
  std::string key;              // --key (a secret)
  std::string machine;          // --machine
  std::string remote;           // --remote
  std::string remoteKey;        // --remote-key (a secret)

  // Switches.
  bool tables = false, withText = false, mask = false, mcp = false, allowWrite = false;
  bool sshPassword = false, sites = false;
  bool reports = false, review = false, reviews = false, integrity = false, checkUpdate = false;
  bool sshPasswords = false, ninjaSetup = false, ninjaCheck = false, ninjaFields = false;
  bool ninjaNow = false, ninjaOff = false, pairKey = false;
  bool settings = false, showKey = false;
  bool agent = false, server = false, service = false, once = false, config = false, stop = false;
  bool setup = false, services = false;
  bool noTls = false, noIis = false, noContext = false, etw = false, noAudit = false, noEventLog = false;
  bool open = false;               // --open: the report is opened in the browser
  bool reportThisMachine = false;  // --report or --open without a path
  size_t foldersRefused = 0;       // of this machine's, left out: this account may not read them
  bool reportOfSite = false;       // --report directly followed by --site
  bool searchOfSite = false;       // --search directly followed by --site

  // Numbers; -1 when not given.
  int32_t failOn = -1;         // --fail-on: 0 info, 1 warning, 2 critical
  int32_t keep = -1;           // --keep: made reports kept
  int32_t ninjaInterval = -1;  // --ninja-interval: minutes
  int32_t interval = -1;       // --interval: seconds
  int32_t keepDays = -1;       // --keep-days
  int32_t cpu = -1;            // --cpu: percent, 0 no limit

  // Numbers with defaults.
  uint32_t limit = 100;     // --limit: search lines written at most
  uint32_t skip = 0;        // --skip: matching lines passed over
  uint32_t latest = 0;      // --latest: newest files kept per folder; 0 off
  uint32_t auditLines = 0;  // --audit: 0 not asked; 200 when given without a number
  uint32_t port = 0;        // --port: 0 not given
  char csvSeparator = ',';  // --csv-sep

  // The time window in Unix seconds (UTC); the extremes mean no bound.
  int64_t windowFrom = std::numeric_limits<int64_t>::min();
  int64_t windowTo = std::numeric_limits<int64_t>::max();
  bool sinceGiven = false, fromGiven = false, toGiven = false;
  bool windowGiven = false;  // any of the three, set after parsing

  // --top, --apdex-t and (after parsing) the window and masking go here.
  ReportOptions reportOptions;
  // --threads and (after parsing) the window and the --log-format go here.
  ScanOptions scanOptions;
};

// Why an argument was refused: printed by ArgError as message, ": ", argument.
struct ArgProblem {
  std::string message;
  std::string argument;
};

}  // namespace tarv
