/*
 * Ties each option name to a small function that stores its value in the CommandLine. A handler
 * gets the line, a cursor over the arguments and the option's name, and returns nothing when it
 * accepts the input or the problem when it refuses. Peek looks at the next argument and Next uses
 * it up, so a handler that leaves an argument alone hands it on to be read as the next option.
 * Whether options may be combined is mostly left to the modes, which see the finished line.
 */
#include <array>

#include "cli/option_values.h"
#include "cli/options.h"
#include "core/text.h"
#include "logs/query/query.h"
#include "platform/clock.h"

namespace tarv {
namespace {

using Line = CommandLine;
using Cursor = ArgCursor;
using Name = std::string_view;

// The field is a template argument, so each use in the table is a plain function with nothing
// captured, which a constexpr table can hold.
template <bool CommandLine::*Member>
OptionResult Flag(Line& line, Cursor&, Name) {
  line.*Member = true;
  return std::nullopt;
}

// For options that hold one text; TakeValue fills the field itself and its problem, if there is
// one, is passed on.
template <std::string CommandLine::*Member>
OptionResult Value(Line& line, Cursor& cursor, Name name) {
  return TakeValue(cursor, name, line.*Member);
}

// For options that may be repeated: --compare a --compare b keeps both, in that order. The value
// is read into a local first, so a refused one adds no entry to the list.
template <std::vector<std::string> CommandLine::*Member>
OptionResult Path(Line& line, Cursor& cursor, Name name) {
  std::string value;
  if (auto problem = TakeValue(cursor, name, value)) return problem;
  (line.*Member).push_back(std::move(value));
  return std::nullopt;
}

// --report and --open: directly followed by --site, the site fills in the
// path; else an optional path; without one, this machine's logs.
OptionResult ReportPath(Line& line, Cursor& cursor) {
  // Peek leaves --site where it is. In --report --site Shop this handler just sets the flag, and
  // the handler of --site then reads the name; taking the argument here would lose it.
  const std::string* next = cursor.Peek();
  if (next != nullptr && *next == "--site") {
    line.reportOfSite = true;
    return std::nullopt;
  }
  if (auto path = TakeOptional(cursor)) {
    line.reportPaths.push_back(std::move(*path));
  } else {
    // This is a wish, not a final choice: ResolveThisMachine drops it when another option has
    // filled reportPaths.
    line.reportThisMachine = true;
  }
  return std::nullopt;
}

// Unlike --report, a search has no default place to read: without --site right after it, the path
// is required.
OptionResult Search(Line& line, Cursor& cursor, Name name) {
  const std::string* next = cursor.Peek();
  if (next != nullptr && *next == "--site") {
    line.searchOfSite = true;
    return std::nullopt;
  }
  return Path<&CommandLine::searchPaths>(line, cursor, name);
}

// The length is turned into a fixed start as soon as the option is read: 2h stores the current
// time minus 7200 seconds. --from writes the same windowFrom, so if both are given the later one
// on the line sets the value, while both flags stay set.
OptionResult Since(Line& line, Cursor& cursor, Name name) {
  auto value = cursor.Next();
  if (!value) return Missing(name);
  int64_t seconds = 0;
  if (!ParseDuration(*value, seconds)) {
    return Refuse("--since takes a length of time such as 15m, 2h or 7d, not", *value);
  }
  line.windowFrom = platform::NowUnix() - seconds;
  line.sinceGiven = true;
  return std::nullopt;
}

// One handler for both ends of the window. isEnd picks the field and the flag, and also goes to
// the parser, which needs to know which end it is reading. The flag is set after the parse, so a
// refused time does not count as given.
OptionResult TimeBound(Line& line, Cursor& cursor, Name name, bool isEnd) {
  auto value = cursor.Next();
  if (!value) return Missing(name);
  int64_t& bound = isEnd ? line.windowTo : line.windowFrom;
  if (!ParseTimeBound(*value, isEnd, bound)) {
    return Refuse("--from and --to take a UTC time such as 2026-09-12T07:00, a date, or 07:00 for today, not",
                  *value);
  }
  (isEnd ? line.toGiven : line.fromGiven) = true;
  return std::nullopt;
}

// The word tab and a real tab character both store '\t'; any other text, such as a bar, is
// refused.
OptionResult CsvSeparator(Line& line, Cursor& cursor, Name name) {
  auto value = cursor.Next();
  if (!value) return Missing(name);
  if (*value == ",") {
    line.csvSeparator = ',';
  } else if (*value == ";") {
    line.csvSeparator = ';';
  } else if (*value == "tab" || *value == "\t") {
    line.csvSeparator = '\t';
  } else {
    return Refuse("--csv-sep takes a comma, a semicolon or tab, not", *value);
  }
  return std::nullopt;
}

// The position in the list is the stored level: info is 0, warning 1, critical 2. The order must
// therefore stay as it is. The names match in lower case only, and RunMcpMode takes a level of 0
// or more to mean that the option was given.
OptionResult FailOn(Line& line, Cursor& cursor, Name name) {
  auto value = cursor.Next();
  if (!value) return Missing(name);
  static constexpr std::array<std::string_view, 3> kSeverities = {"info", "warning", "critical"};
  for (size_t i = 0; i < kSeverities.size(); ++i) {
    if (*value == kSeverities[i]) {
      line.failOn = static_cast<int32_t>(i);
      return std::nullopt;
    }
  }
  return Refuse("--fail-on takes info, warning or critical, not", *value);
}

// The count is optional. --latest 5 stores 5; in --latest --report the next argument is not all
// digits, so it stays for its own handler and the count is 1.
OptionResult Latest(Line& line, Cursor& cursor, Name) {
  const std::string* next = cursor.Peek();
  bool digits = next != nullptr && !next->empty() &&
                next->find_first_not_of("0123456789") == std::string::npos;
  if (!digits) {
    line.latest = 1;
    return std::nullopt;
  }
  // An argument of digits is used up before its range is checked, so --latest 0 is refused instead
  // of being read as a missing count.
  std::string value = *cursor.Next();
  if (!ParseUIntInRange(value.c_str(), 1, 10000, line.latest)) {
    return Refuse("--latest needs a number from 1 to 10000, not", value);
  }
  return std::nullopt;
}

// The first character decides: an argument that starts with a digit is taken as the number of
// lines, anything else stays for the next option and 200 is used. A count other than 0 is also
// what triggers the audit mode, so the default must not be 0.
OptionResult Audit(Line& line, Cursor& cursor, Name name) {
  const std::string* next = cursor.Peek();
  if (next == nullptr || next->empty() || (*next)[0] < '0' || (*next)[0] > '9') {
    line.auditLines = 200;
    return std::nullopt;
  }
  int32_t lines = 0;
  if (!ReadLooseNumber(*cursor.Next(), 1, 5000, lines)) return Refuse("--audit takes 1 to 5000 lines", name);
  line.auditLines = static_cast<uint32_t>(lines);
  return std::nullopt;
}

// For numbers kept in signed fields. A refusal names the option and not the text that was given,
// unlike Interval or Latest.
OptionResult Loose(Cursor& cursor, Name name, int32_t lo, int32_t hi, std::string_view message, int32_t& out) {
  auto value = cursor.Next();
  if (!value) return Missing(name);
  if (!ReadLooseNumber(*value, lo, hi, out)) return Refuse(message, name);
  return std::nullopt;
}

// Plain seconds are tried first, then a length of time: 300 and 5m both store 300. The second form
// gets the same limits by hand, so 2d, which is 172800 seconds, is refused. The limits also keep
// the cast to 32 bits from losing anything.
OptionResult Interval(Line& line, Cursor& cursor, Name) {
  static constexpr std::string_view kMessage =
      "--interval takes seconds (5 to 86400) or a length such as 5m, not";
  auto value = cursor.Next();
  if (!value) return Refuse(kMessage, "");
  uint32_t seconds = 0;
  if (ParseUIntInRange(value->c_str(), 5, 86400, seconds)) {
    line.interval = static_cast<int32_t>(seconds);
    return std::nullopt;
  }
  int64_t length = 0;
  if (ParseDuration(*value, length) && length >= 5 && length <= 86400) {
    line.interval = static_cast<int32_t>(length);
    return std::nullopt;
  }
  return Refuse(kMessage, *value);
}

// The server is optional. Its leading backslashes are dropped, so \\WEB1 and WEB1 store the same
// name; TriedFolder puts them back when it builds a path.
OptionResult Sites(Line& line, Cursor& cursor, Name) {
  line.sites = true;
  if (auto server = TakeOptional(cursor)) line.iisServer = WithoutLeadingBackslashes(*server);
  return std::nullopt;
}

// The name is required, but a server after it is recognised by a leading backslash alone: --site
// Shop \\WEB1 takes both, while in --site Shop WEB1 the last word is left on the cursor.
OptionResult Site(Line& line, Cursor& cursor, Name name) {
  if (auto problem = TakeValue(cursor, name, line.site)) return problem;
  const std::string* next = cursor.Peek();
  if (next != nullptr && !next->empty() && (*next)[0] == '\\') {
    line.iisServer = WithoutLeadingBackslashes(*cursor.Next());
  }
  return std::nullopt;
}

// The value is whatever argument comes next, with no test here for whether it looks like an
// option. With no argument left, setValue stays without a value, which differs from an empty text.
OptionResult Set(Line& line, Cursor& cursor, Name name) {
  if (auto problem = TakeValue(cursor, name, line.setName)) return problem;
  line.setValue = cursor.Next();
  return std::nullopt;
}

// Here the value goes through TakeOptional, and tryValue is left untouched when there is none.
OptionResult Try(Line& line, Cursor& cursor, Name name) {
  if (auto problem = TakeValue(cursor, name, line.tryName)) return problem;
  if (auto value = TakeOptional(cursor)) line.tryValue = std::move(*value);
  return std::nullopt;
}

OptionResult Setup(Line& line, Cursor& cursor, Name) {
  line.setup = true;
  if (auto role = TakeOptional(cursor)) line.setupRole = std::move(*role);
  return std::nullopt;
}

// --service-install and its kin keep the command (the name after
// "--service-") and the service it acts on.
OptionResult ServiceCommand(Line& line, Cursor& cursor, Name name) {
  if (auto problem = TakeValue(cursor, name, line.serviceName)) return problem;
  // The prefix "--service-" is 10 characters long, so --service-install leaves "install". An
  // option given this handler must start with that prefix.
  line.serviceCommand = std::string(name.substr(10));
  return std::nullopt;
}

// Checks the range as an unsigned number, then stores it in a signed field. The cast loses nothing
// as long as Hi fits in int32_t; the largest used in the table is 3650.
template <uint32_t Lo, uint32_t Hi>
OptionResult Unsigned(Cursor& cursor, Name name, std::string_view message, int32_t& out) {
  uint32_t value = 0;
  if (auto problem = TakeNumber(cursor, name, Lo, Hi, message, value)) return problem;
  out = static_cast<int32_t>(value);
  return std::nullopt;
}

using B = CommandLine;
// For options whose whole value is a secret, such as a password or a key. A new option that takes
// one needs this mark in its table entry.
constexpr net::SecretValue kSecret = net::SecretValue::Whole;

// An entry holds the name, the handler and, where needed, how much of the value is secret. Small
// lambdas adapt handlers that need a range, a message or a fixed argument; they capture nothing.
constexpr OptionSpec kOptions[] = {
    // Report and analysis.
    {"--report", [](Line& l, Cursor& c, Name) { return ReportPath(l, c); }},
    {"--open",
     [](Line& l, Cursor& c, Name) {
       // Shares the path rules of --report and so may fill reportPaths as well; the flag is what
       // makes the mode table choose open before report.
       l.open = true;
       return ReportPath(l, c);
     }},
    {"--compare", Path<&B::comparePaths>},
    {"--summary", Path<&B::summaryPaths>},
    {"--out", Value<&B::out>},
    {"--format", Value<&B::format>},
    {"--table", Value<&B::table>},
    {"--tables", Flag<&B::tables>},
    {"--with-text", Flag<&B::withText>},
    {"--csv-sep", CsvSeparator},
    {"--top",
     [](Line& l, Cursor& c, Name n) {
       // Read into a local and copied once accepted, so a refused number leaves the option's
       // earlier value in place.
       uint32_t top = 0;
       auto problem = TakeNumber(c, n, 1, 10000, "--top needs a number from 1 to 10000", top);
       if (!problem) l.reportOptions.top = top;
       return problem;
     }},
    {"--apdex-t",
     [](Line& l, Cursor& c, Name n) {
       return TakeNumber(c, n, 1, 600000, "--apdex-t needs milliseconds from 1 to 600000",
                         l.reportOptions.apdexThresholdMs);
     }},
    {"--threads",
     [](Line& l, Cursor& c, Name n) {
       return Unsigned<0, 256>(c, n, "--threads needs a number from 0 to 256", l.scanOptions.threads);
     }},
    {"--fail-on", FailOn},
    {"--mask", Flag<&B::mask>},
    {"--since", Since},
    {"--from", [](Line& l, Cursor& c, Name n) { return TimeBound(l, c, n, false); }},
    {"--to", [](Line& l, Cursor& c, Name n) { return TimeBound(l, c, n, true); }},
    {"--latest", Latest},
    {"--log-format", Value<&B::logFormat>},
    {"--log-format-name", Value<&B::logFormatName>},
    {"--mcp", Flag<&B::mcp>},
    {"--allow-write", Flag<&B::allowWrite>},
    {"--explain", Value<&B::explainCode>},
    {"--kind", Value<&B::kind>},
    {"--sites", Sites},
    {"--site", Site},
    {"--ssh-key", Value<&B::sshKeyFile>},
    {"--ssh-known-hosts", Value<&B::sshKnownHosts>},
    {"--ssh-password", Flag<&B::sshPassword>},
    // Search.
    {"--search", Search},
    {"--query", Value<&B::query>},
    {"--limit",
     [](Line& l, Cursor& c, Name n) {
       return TakeNumber(c, n, 1, 1000000, "--limit needs a number from 1 to 1000000", l.limit);
     }},
    {"--skip",
     [](Line& l, Cursor& c, Name n) {
       return TakeNumber(c, n, 0, 1000000000, "--skip needs a number from 0 to 1000000000", l.skip);
     }},
    // Administration.
    {"--reports", Flag<&B::reports>},
    {"--report-now", Value<&B::reportNow>},
    {"--review", Flag<&B::review>},
    {"--reviews", Flag<&B::reviews>},
    {"--day", Value<&B::day>},
    {"--sign-off", Value<&B::signOff>},
    {"--finding", Value<&B::finding>},
    {"--status", Value<&B::findingStatus>},
    {"--note-text", Value<&B::noteText>},
    {"--audit", Audit},
    {"--integrity", Flag<&B::integrity>},
    {"--check-update", Flag<&B::checkUpdate>},
    {"--grant-service-logon", Value<&B::grantServiceLogon>},
    {"--ssh-save-password", Value<&B::sshSavePassword>},
    {"--ssh-forget-password", Value<&B::sshForgetPassword>},
    {"--ssh-passwords", Flag<&B::sshPasswords>},
    {"--ninja-setup", Flag<&B::ninjaSetup>},
    {"--ninja-check", Flag<&B::ninjaCheck>},
    {"--ninja-fields", Flag<&B::ninjaFields>},
    {"--ninja-now", Flag<&B::ninjaNow>},
    {"--ninja-off", Flag<&B::ninjaOff>},
    {"--ninja-url", Value<&B::ninjaUrl>},
    {"--ninja-client-id", Value<&B::ninjaClientId>},
    {"--ninja-client-secret", Value<&B::ninjaClientSecret>, kSecret},
    {"--ninja-interval",
     [](Line& l, Cursor& c, Name n) {
       // The lower limit of 5 keeps a given interval apart from the negative value that
       // RunNinjaMode takes as not given.
       return Loose(c, n, 5, 1440, "--ninja-interval takes 5 to 1440 minutes", l.ninjaInterval);
     }},
    {"--pair-key", Flag<&B::pairKey>},
    {"--note", Value<&B::pairNote>},
    // Settings and schedules.
    {"--report-set", Value<&B::reportSet>},
    {"--report-remove", Value<&B::reportRemove>},
    {"--report-path", Value<&B::reportPath>},
    {"--every", Value<&B::every>},
    {"--on", Value<&B::on>},
    {"--at", Value<&B::at>},
    {"--period", Value<&B::period>},
    {"--keep", [](Line& l, Cursor& c, Name n) { return Loose(c, n, 1, 3650, "--keep takes 1 to 3650", l.keep); }},
    {"--settings", Flag<&B::settings>},
    {"--get", Value<&B::getName>},
    {"--set", Set},
    {"--try", Try},
    {"--show-key", Flag<&B::showKey>},
    // Network roles and services.
    {"--agent", Flag<&B::agent>},
    {"--server", Flag<&B::server>},
    {"--service", Flag<&B::service>},
    {"--once", Flag<&B::once>},
    {"--config", Flag<&B::config>},
    {"--stop", Flag<&B::stop>},
    {"--setup", Setup},
    {"--services", Flag<&B::services>},
    {"--service-install", ServiceCommand},
    {"--service-remove", ServiceCommand},
    {"--service-start", ServiceCommand},
    {"--service-stop", ServiceCommand},
    {"--account", Value<&B::account>},
    {"--password", Value<&B::password>, kSecret},
    {"--port",
     [](Line& l, Cursor& c, Name n) {
       // Port 0 is refused, and 65535 is the highest port TCP has.
       return TakeNumber(c, n, 1, 65535, "--port needs a number from 1 to 65535", l.port);
     }},
    {"--bind", Value<&B::bind>},
    {"--no-tls", Flag<&B::noTls>},
    {"--no-iis", Flag<&B::noIis>},
    {"--no-context", Flag<&B::noContext>},
    {"--etw", Flag<&B::etw>},
    {"--no-audit", Flag<&B::noAudit>},
    {"--no-eventlog", Flag<&B::noEventLog>},
    {"--forward", Value<&B::forward>},
    {"--forward-what", Value<&B::forwardWhat>},
    {"--forward-format", Value<&B::forwardFormat>},
    {"--webhook", Value<&B::webhook>, kSecret},
    {"--syslog", Value<&B::syslog>},
    {"--store", Value<&B::store>},
    {"--push", Value<&B::push>},
    {"--push-key", Value<&B::pushKey>, kSecret},
    {"--pair", Value<&B::pair>, kSecret},
    {"--key", Value<&B::key>, kSecret},
    {"--machine", Value<&B::machine>},
    {"--agent-path", Path<&B::agentPaths>},
    {"--pull", Path<&B::pulls>, net::SecretValue::PullKey},
    {"--interval", Interval},
    {"--keep-days",
     [](Line& l, Cursor& c, Name n) {
       return Unsigned<1, 3650>(c, n, "--keep-days needs a number from 1 to 3650", l.keepDays);
     }},
    {"--cpu",
     [](Line& l, Cursor& c, Name n) {
       return Unsigned<0, 100>(c, n, "--cpu needs a percentage from 0 (no limit) to 100", l.cpu);
     }},
    // Remote administration.
    {"--remote", Value<&B::remote>},
    {"--remote-key", Value<&B::remoteKey>, kSecret},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const OptionSpec> OptionTable() { return kOptions; }

}  // namespace tarv
