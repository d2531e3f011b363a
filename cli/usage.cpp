/*
 * Holds the program's whole command-line help as one constant and hands it out in two ways: as a
 * view for code that wants the text, and written to a stream for code that wants it shown. Both
 * functions read the same constant, so what is printed and what is returned cannot differ. Nothing
 * here parses arguments or looks at settings or the platform, so a change to an option elsewhere
 * shows in the help only once the literal is edited too.
 */
#include "cli/usage.h"

namespace tarv {
namespace {

// The raw literal keeps line breaks, quotes and backslashes as typed, so the two backslashes
// before the server name under --sites are shown as two. A closing parenthesis directly followed
// by a double quote would end the literal early; keep the two apart when editing. The text starts
// right after the opening parenthesis, so no blank line comes first, and it ends with a line
// break. Some facts are repeated from code and must change with it: port 7788 is also
// kDefaultAgentPort in cluster/agent_base_url.cpp, and RunCheckUpdateMode returns the 3 and 1 told
// under --check-update.
constexpr std::string_view kUsage = R"(Tarv 1.7.3 - web server log analyzer

Usage:
  tarv --report [<file or folder>] [--report <more>] [--out <file>] [--format json|html|csv|text]
       [--compare <previous period>] [--fail-on info|warning|critical] [--top <n>] [--apdex-t <ms>]
       [--since <length> | --from <time>] [--to <time>] [--latest [<n>]] [--mask] [--threads <n>]
       [--table <chapter.analysis> | --tables] [--csv-sep ,|;|tab] [--with-text]
  tarv --open [<file or folder>]                     (report in the browser)
  tarv --search <file or folder> [--query] <query> [--limit <n>] [--skip <n>] [--format text|json|csv]
  tarv --mcp [--allow-write] [--mask]                (MCP server on standard input and output)
  tarv --server [--port <n>] [--bind <address>] [--no-tls] [--key <key>] [--store <folder>]
       [--pull <address[:port]=KEY[#FINGERPRINT]>] [--interval <seconds or length>] [--keep-days <n>]
       [--webhook <url>] [--syslog <target>] [--no-eventlog] [--no-audit] [--service]
  tarv --agent [--port <n>] [--bind <address>] [--no-tls] [--key <key>] [--store <folder>]
       [--agent-path [<name>=]<folder>] [--no-iis] [--no-context] [--machine <name>] [--cpu <percent>]
       [--push <server> --push-key <key> | --pair <pairing key>] [--interval <...>] [--keep-days <n>]
       [--once] [--service]
  tarv --summary <file or folder> --out <file.tarvsum>
  tarv --report ssh://[user@]host[:port]/path [--ssh-key <file>] [--ssh-known-hosts <file>] [--ssh-password]
  tarv --report <file or folder> --log-format <line or configuration file> [--log-format-name <name>]
  tarv --sites
  tarv --report --site <name>                        (also --search --site <name>)
  tarv --explain <code> [--kind status|win32|httperr] [--format text|json]
  tarv --reports | --report-now <name>
  tarv --report-set <name> (--site <name> | --report-path <folder>) [--every day|week|hour|15m]
       [--on <weekday>] [--at <hh:mm>] [--period yesterday|today|24h|7d|lastWeek]
       [--format html|json|csv|text] [--table <chapter.analysis>] [--out <folder>] [--keep <n>]
  tarv --report-remove <name>
  tarv --setup [iis|folder|unc|ssh|cluster|reports|manual|none]  (none: choose again)
  tarv --stop
  tarv --remote <machine> --remote-key <key> (--settings | --get | --set | --try | --setup | --services
       | --service-<command>)
  tarv --services
  tarv --service-install|--service-start|--service-stop|--service-remove agent|server
       [--account <account>]                       (--password is not used on Linux)
  tarv --ninja-setup --ninja-url <url> --ninja-client-id <id> --ninja-client-secret <secret>
       [--ninja-interval <minutes>]
  tarv --ninja-check | --ninja-fields | --ninja-now | --ninja-off
  tarv --integrity
  tarv --audit [<lines>]
  tarv --agent --forward udp://<host>[:port] [--forward-what <query>] [--forward-format raw|cef]
  tarv --agent --etw
  tarv --review [--day <yyyy-mm-dd>] [--site <name>] | --reviews
  tarv --review --sign-off <name> [--note-text <note>]
  tarv --review --finding <code> --status open|investigated|accepted|resolved --sign-off <name>
  tarv --config                                      (settings screen in the browser)
  tarv --settings | --get <name> | --set <name> <value>
  tarv --try <name> [<value>]                        (test an agent, a webhook or syslog for real)
  tarv --show-key | --pair-key [--note <note>] | --check-update | --grant-service-logon <account>
  tarv --ssh-save-password <target> | --ssh-forget-password <target> | --ssh-passwords
  tarv --version | --help

--report reads a log file, a folder, a zip or gzip archive or a summary file.
  A folder is read two levels deep: *.log, *.gz, *.zip, *.tarvsum and httperr*.log,
  and .txt files that start like a log. Several --report paths make one report.

--out says where the report goes: a file, or "-" for standard output (the
  default). The format follows the file name (.json, .html, .csv, .txt) unless
  --format says it; standard output gets JSON. A file is replaced whole: readers
  see the old report or the new one, never half of one.

Exit codes: 0 done, 1 reading or writing failed (reason on standard error), 2 wrong arguments, 3 the report has advice at or above the --fail-on severity.

--format csv writes one table: --table names it as chapter.analysis (such as
  errors.statusCodes; the advice table when none is named), --tables lists
  them. --csv-sep takes a comma, a semicolon or tab. --format text writes a
  short plain-English summary; --with-text adds the English texts to each
  advice of the JSON.

--since 2h reads only the last two hours (s, m, h, d); --from and --to take a
  UTC time such as 2026-09-12T07:00, a date, or 07:00 for today. --latest 3
  reads only the three newest log files of each folder given (1 without a
  number). --compare reads a previous period whole, whatever the window says.

--open writes the report as a page under the local data folder (Tarv/Reports)
  and opens it in the browser. Set TARV_NO_LAUNCH to only print where it is.

--search finds log lines. The query is terms joined by blanks; every term must
  hold, and "-" before a term negates it:
    status:5xx  status:404,503  status>=500  sub:19  win32:64
    url:/checkout  query:id=  ip:10.0.0.0/8  user:alice  method:POST
    host:shop.example  ua:curl  ref:google  time>2s  time<500ms
    from:07:00  to:2026-09-12T08:00  text:timeout  -status:200
  Example: tarv --search /var/log/nginx "status:5xx url:/checkout" --limit 20
  --limit (1 to 1000000, default 100) and --skip page through the hits.

--mask hides client addresses and user names (secrets in queries and card
  numbers are always hidden). The installers can make masking the default.

--mcp serves the Model Context Protocol on standard input and output so that
  an AI assistant can ask for reports, searches and explanations;
  --allow-write lets it write HTML reports to new files.

--summary writes the summary file an agent would send, for another machine to
  report on.

ssh:// (also sftp:// and scp://) reads the logs of a Linux server: what is new
  is copied into a local cache first. --ssh-key and --ssh-known-hosts name the
  key and known-hosts files; --ssh-password asks once for a password.

--server and --agent listen on port 7788 (--port) on every address; open the
  firewall for it, or give --bind 127.0.0.1 (or set TARV_BIND).

--check-update asks the maker's update server whether a newer version
  exists: exit code 3 when one does, 1 when no answer came.

Services run as root unless --account names another account (no password is
  needed); --grant-service-logon checks that an account can run one and says
  which folders it must be able to write. The services are TarvAgent and
  TarvServer.

SSH passwords: --ssh-save-password user@host asks for the password and keeps
  it in the key store (keys.json), so that agents and reports can read that
  server; --ssh-passwords lists the targets, --ssh-forget-password removes one.

Secrets on the command line (--password, --key, --push-key, --remote-key,
  --ninja-client-secret, the KEY of --pull and --set of a secret setting) are
  seen by other users of this machine. Give "-" to type the secret without
  echo, or @<file> to read it from the first line of a file.

Pairing: tarv --pair-key on the server makes a one-time key; the agent trades
  it for its own key with tarv --agent --push <server> --pair <pairing key>.

Scheduled reports are kept in reports.json in the data folder; the server
  makes them at their time and keeps the newest --keep of them.

--log-format reads logs in a layout of their own: give the nginx log_format or
  Apache LogFormat line itself, or the configuration file it stands in and
  --log-format-name to pick one format from it.

--etw makes the agent also listen to IIS as it logs, so that lines count
  before the log file is written.

--forward sends the lines that match --forward-what to a SIEM over syslog
  (udp:// or tcp://), raw or as CEF (--forward-format).

--integrity shows the register of closed log files with their SHA-256: exit
  code 1 when one changed or went missing. --review shows (and makes) the
  review of a day with its findings; --reviews lists the last thirty days.

--audit shows the last lines (200 without a number) of the audit trail of
  the server's API.

NinjaOne: --ninja-setup stores the connection; the server then fills the
  custom fields tarvSummary, tarvRequests, tarvServerErrorPercent, tarvP95Ms,
  tarvFindings, tarvSites and tarvReport.

--explain 500.19, --explain 0x80070005 or --explain Timer_ConnectionIdle says
  what a status, substatus, Win32, HRESULT or HTTP.sys code means; --kind
  decides when a code could be either. Exit code 1 when nothing matched.

--sites lists the IIS sites of this machine (or of \\<server> through its
  admin share) with their log folders; --site <name> reads one of them.

--server collects the summaries of its agents (--pull, or pushed to it),
  keeps them, serves the report page and the API, raises alerts and makes the
  scheduled reports. Calls carry the key in the X-Tarv-Token header.

--agent reads this machine's logs every round (the IIS sites and --agent-path
  folders), keeps a summary per log file and serves or pushes them.

TLS between agent and server: both use a self-signed certificate; the server
  pins each agent's certificate fingerprint (#FINGERPRINT in --pull) and an
  agent pins its server's (learned from the first answer that takes its key,
  or given as --push <server>#FINGERPRINT). tarv --remote sends a key only to
  a known certificate: give it as --remote <machine>#FINGERPRINT. --no-tls is
  plain HTTP.
)";

}  // namespace

// Returns a pointer and a length, not a copy. The constant lives as long as the program, so a
// caller may keep the view without owning or freeing anything. The length is worked out at compile
// time up to the literal's terminating zero, which it does not count. Callers should go by size():
// a string_view in general promises no terminator, so passing data() alone to a C function would
// rely on the constant staying a plain literal.
std::string_view UsageText() { return kUsage; }

// The caller picks the stream and keeps it: it must be open for writing and not null, and it is
// still open on return. Nothing is returned, so a failed write, such as to a full disk, shows only
// in the stream's own error flag, which the caller can read with std::ferror. The exit code is
// likewise left to the caller, since the same text serves whether help was asked for or the
// arguments were wrong.
void PrintUsage(std::FILE* stream) {
  // Writes kUsage.size() elements of 1 byte each, so the length comes from the view and no
  // terminator is searched for. Because the text is not passed as a printf format, a percent sign
  // added to the help later would come out as it is instead of being read as a conversion.
  std::fwrite(kUsage.data(), 1, kUsage.size(), stream);
  // Empties the stream's buffer now rather than at exit. Without it, help sent to a buffered
  // stream such as a pipe could appear after text written later to another stream, because
  // standard output and standard error are buffered apart, or be lost if the process ended without
  // closing its streams.
  std::fflush(stream);
}

}  // namespace tarv
