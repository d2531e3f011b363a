/*
 * Feeds argument lists to the command line parser and checks the record it fills, or the refusal
 * it stops with. Other tests hold the option table against two things that must agree with it: the
 * usage text, and the log line that hides secret values. The rest cover the lenient number reader
 * and the stored default for masking. Most of the tests are tables, so a new option or edge case
 * usually means one more row.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "cli/option_values.h"
#include "cli/options.h"
#include "cli/usage.h"
#include "config/registry.h"
#include "service/close_restart.h"
#include "platform/clock.h"

namespace tarv {
namespace {

// The arguments come without the program name. Each check receives a record filled by its own row
// alone, so rows cannot influence one another.
struct ParseCase {
  std::vector<std::string> args;
  std::function<void(const CommandLine&)> check;
};

// Command lines that parse, and what each must leave in the record.
TEST(ParseArguments, FillsTheRecordLeftToRight) {
  const ParseCase cases[] = {
      {{"--report", "/a", "--report", "/b", "--compare", "/old"},
       [](const CommandLine& l) {
         // Paths add up over repeated options, in the order given. A single-valued option such as
         // --out keeps the last value instead.
         EXPECT_EQ(l.reportPaths, (std::vector<std::string>{"/a", "/b"}));
         EXPECT_EQ(l.comparePaths, (std::vector<std::string>{"/old"}));
         EXPECT_FALSE(l.reportThisMachine);
       }},
      {{"--report"}, [](const CommandLine& l) { EXPECT_TRUE(l.reportThisMachine && l.reportPaths.empty()); }},
      {{"--report", "--mask"},
       [](const CommandLine& l) { EXPECT_TRUE(l.reportThisMachine && l.mask && l.reportPaths.empty()); }},
      {{"--open", "x.log"},
       [](const CommandLine& l) { EXPECT_TRUE(l.open && l.reportPaths == std::vector<std::string>{"x.log"}); }},
      {{"--report", "--site", "Intranet", "\\\\web01"},
       [](const CommandLine& l) {
         // With --site the lone word is taken as the IIS server, not as a path, and its leading
         // backslashes are dropped.
         EXPECT_TRUE(l.reportOfSite && !l.reportThisMachine && l.reportPaths.empty());
         EXPECT_EQ(l.site, "Intranet");
         EXPECT_EQ(l.iisServer, "web01");
       }},
      {{"--search", "--site", "Shop", "status:5xx"},
       [](const CommandLine& l) {
         // A site takes the place of the search path, so the first free word is already the query.
         // Without a site the path comes first and the query second.
         EXPECT_TRUE(l.searchOfSite && l.searchPaths.empty());
         EXPECT_EQ(l.query, "status:5xx");
       }},
      {{"--search", "/logs", "-status:200"}, [](const CommandLine& l) { EXPECT_EQ(l.query, "-status:200"); }},
      {{"--sites", "\\\\web01"}, [](const CommandLine& l) { EXPECT_TRUE(l.sites && l.iisServer == "web01"); }},
      {{"--sites", "web01"}, [](const CommandLine& l) { EXPECT_EQ(l.iisServer, "web01"); }},
      {{"--sites", "--mask"}, [](const CommandLine& l) { EXPECT_TRUE(l.sites && l.mask && l.iisServer.empty()); }},
      {{"--out", "-x", "--format", "--mask"},
       [](const CommandLine& l) {
         // An option that requires a value takes the next word whatever it looks like, so --mask
         // here is the format and does not switch masking on. Optional values behave differently:
         // after --sites or --try, --mask is still an option of its own.
         EXPECT_EQ(l.out, "-x");
         EXPECT_EQ(l.format, "--mask");
         EXPECT_FALSE(l.mask);
       }},
      {{"--out", "a", "--out", "b"}, [](const CommandLine& l) { EXPECT_EQ(l.out, "b"); }},
      {{"--top", " +5", "--apdex-t", "250", "--threads", "0"},
       [](const CommandLine& l) {
         // A leading blank and a plus sign are accepted here, whereas the refusal table shows that
         // a trailing blank is not. For --threads, 0 is a valid value.
         EXPECT_EQ(l.reportOptions.top, 5);
         EXPECT_EQ(l.reportOptions.apdexThresholdMs, 250u);
         EXPECT_EQ(l.scanOptions.threads, 0);
       }},
      {{"--csv-sep", "tab"}, [](const CommandLine& l) { EXPECT_EQ(l.csvSeparator, '\t'); }},
      {{"--csv-sep", "\t"}, [](const CommandLine& l) { EXPECT_EQ(l.csvSeparator, '\t'); }},
      {{"--csv-sep", ";"}, [](const CommandLine& l) { EXPECT_EQ(l.csvSeparator, ';'); }},
      {{"--fail-on", "critical"}, [](const CommandLine& l) { EXPECT_EQ(l.failOn, 2); }},
      {{"--latest", "3", "--report", "/logs"},
       [](const CommandLine& l) {
         // The count after --latest is optional. In the next row another option follows directly,
         // so the count becomes 1 and --report still gets its path.
         EXPECT_EQ(l.latest, 3u);
         EXPECT_EQ(l.reportPaths.size(), 1u);
       }},
      {{"--latest", "--report", "/logs"},
       [](const CommandLine& l) { EXPECT_TRUE(l.latest == 1 && l.reportPaths.size() == 1); }},
      {{"--audit", "50"}, [](const CommandLine& l) { EXPECT_EQ(l.auditLines, 50u); }},
      {{"--audit"}, [](const CommandLine& l) { EXPECT_EQ(l.auditLines, 200u); }},
      {{"--audit", "12lines"}, [](const CommandLine& l) { EXPECT_EQ(l.auditLines, 12u); }},
      {{"--keep", "30days", "--ninja-interval", "60"},
       [](const CommandLine& l) { EXPECT_TRUE(l.keep == 30 && l.ninjaInterval == 60); }},
      {{"--interval", "300"}, [](const CommandLine& l) { EXPECT_EQ(l.interval, 300); }},
      {{"--interval", "5m"}, [](const CommandLine& l) { EXPECT_EQ(l.interval, 300); }},
      {{"--keep-days", "7", "--cpu", "0", "--port", "8443"},
       [](const CommandLine& l) { EXPECT_TRUE(l.keepDays == 7 && l.cpu == 0 && l.port == 8443); }},
      {{}, [](const CommandLine& l) { EXPECT_TRUE(l.keep == -1 && l.keepDays == -1 && l.cpu == -1 && l.failOn == -1); }},
      {{"--set", "agent.paths", "-x"},
       [](const CommandLine& l) { EXPECT_TRUE(l.setName == "agent.paths" && l.setValue == "-x"); }},
      {{"--set", "mask"}, [](const CommandLine& l) { EXPECT_FALSE(l.setValue.has_value()); }},
      {{"--try", "webhook", "--mask"},
       [](const CommandLine& l) { EXPECT_TRUE(l.tryName == "webhook" && l.tryValue.empty() && l.mask); }},
      {{"--try", "syslog", "udp://siem:514"}, [](const CommandLine& l) { EXPECT_EQ(l.tryValue, "udp://siem:514"); }},
      {{"--setup", "iis"}, [](const CommandLine& l) { EXPECT_TRUE(l.setup && l.setupRole == "iis"); }},
      {{"--setup", "--stop"}, [](const CommandLine& l) { EXPECT_TRUE(l.setup && l.setupRole.empty() && l.stop); }},
      {{"--service-install", "agent"},
       [](const CommandLine& l) { EXPECT_TRUE(l.serviceCommand == "install" && l.serviceName == "agent"); }},
      {{"--service-stop", "server"}, [](const CommandLine& l) { EXPECT_EQ(l.serviceCommand, "stop"); }},
      {{"--pull", "a=K1", "--pull", "b:7788=K2#AB"}, [](const CommandLine& l) { EXPECT_EQ(l.pulls.size(), 2u); }},
      {{"--from", "2026-09-12", "--to", "2026-09-12"},
       [](const CommandLine& l) {
         // A date given to --to covers that whole day. From midnight to the last second of the
         // same day is 24 * 3600 - 1 = 86399 seconds, so both ends belong to the window.
         EXPECT_TRUE(l.fromGiven && l.toGiven && !l.sinceGiven);
         EXPECT_EQ(l.windowTo - l.windowFrom, 86399);
       }},
  };
  for (const ParseCase& c : cases) {
    // Adds the arguments to each failure message, as the checks themselves do not say which row
    // they belong to.
    SCOPED_TRACE(testing::PrintToString(c.args));
    CommandLine line;
    ParseResult result = ParseArguments(c.args, line);
    // Ends the whole test on a row that does not parse, so that check is not run on a half-filled
    // record.
    ASSERT_EQ(result.stop, ParseStop::Done) << result.problem.message << ": " << result.problem.argument;
    c.check(line);
  }
}

TEST(ParseArguments, SinceCountsBackFromTheClock) {
  // The clock is set in milliseconds while the window counts in seconds, hence the factor of 1000
  // here and its absence below.
  platform::SetClockForTesting(int64_t{1789200000} * 1000);
  CommandLine line;
  ASSERT_EQ(ParseArguments({"--since", "2h"}, line).stop, ParseStop::Done);
  // The window start is worked out during parsing, so the real clock can return before the result
  // is compared: two hours are 7200 seconds before the fixed time.
  platform::ResetClock();
  EXPECT_EQ(line.windowFrom, 1789200000 - 7200);
  EXPECT_TRUE(line.sinceGiven);
}

// What argument holds depends on the message. Where the message ends in "not", it is the offending
// value, as in "--latest needs a number from 1 to 10000, not" followed by 0. For an unknown word
// it is that word, and otherwise the option's name.
struct RefusalCase {
  std::vector<std::string> args;
  ParseStop stop;
  std::string message;
  std::string argument;
};

TEST(ParseArguments, StopsAtTheFirstRefusalOrAnswer) {
  // Order decides: an unknown option before --help is refused, while one after --help is not
  // reached. The 20-digit --keep value does not fit into 64 bits and must be refused instead of
  // wrapping into the allowed range. "2d" is a readable length, but its 172800 seconds exceed
  // 86400; the refusal quotes it as typed.
  const RefusalCase cases[] = {
      {{"--bogus", "--help"}, ParseStop::Refused, "unknown argument", "--bogus"},
      {{"--report", "x", "--help", "--bogus"}, ParseStop::Help, "", ""},
      {{"/?"}, ParseStop::Help, "", ""},
      {{"--version", "--bogus"}, ParseStop::Version, "", ""},
      {{"--out"}, ParseStop::Refused, "missing value for", "--out"},
      {{"--search"}, ParseStop::Refused, "missing value for", "--search"},
      {{"--set"}, ParseStop::Refused, "missing value for", "--set"},
      {{"--top", "0"}, ParseStop::Refused, "--top needs a number from 1 to 10000", "--top"},
      {{"--top", "5 "}, ParseStop::Refused, "--top needs a number from 1 to 10000", "--top"},
      {{"--top", ""}, ParseStop::Refused, "--top needs a number from 1 to 10000", "--top"},
      {{"--latest", "0"}, ParseStop::Refused, "--latest needs a number from 1 to 10000, not", "0"},
      {{"--latest", "10001"}, ParseStop::Refused, "--latest needs a number from 1 to 10000, not", "10001"},
      {{"--keep", "-5"}, ParseStop::Refused, "--keep takes 1 to 3650", "--keep"},
      {{"--keep", "days"}, ParseStop::Refused, "--keep takes 1 to 3650", "--keep"},
      {{"--keep", "99999999999999999999"}, ParseStop::Refused, "--keep takes 1 to 3650", "--keep"},
      {{"--interval", "86401"}, ParseStop::Refused,
       "--interval takes seconds (5 to 86400) or a length such as 5m, not", "86401"},
      {{"--interval", "2d"}, ParseStop::Refused,
       "--interval takes seconds (5 to 86400) or a length such as 5m, not", "2d"},
      {{"--search", "/x", "a", "b"}, ParseStop::Refused, "unknown argument", "b"},
      {{"--search", "/x", "--query", "q", "--y"}, ParseStop::Refused, "unknown argument", "--y"},
      {{"free"}, ParseStop::Refused, "unknown argument", "free"},
      {{"--report=/x"}, ParseStop::Refused, "unknown argument", "--report=/x"},
      {{"--close-for-update", "/opt"}, ParseStop::Refused, "unknown argument", "--close-for-update"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CommandLine line;
    ParseResult result = ParseArguments(c.args, line);
    EXPECT_EQ(result.stop, c.stop);
    EXPECT_EQ(result.problem.message, c.message);
    EXPECT_EQ(result.problem.argument, c.argument);
  }
}

TEST(OptionTable, NamesAreUniqueAndTheUsageMentionsEach) {
  std::string_view usage = UsageText();
  // The heading carries the version number, so this line has to change along with it.
  EXPECT_TRUE(usage.starts_with("Tarv 1.7.3 - web server log analyzer\n\n"));
  EXPECT_NE(usage.find("Exit codes: 0 done, 1 reading or writing failed (reason on standard error), 2 wrong "
                       "arguments, 3 the report has advice at or above the --fail-on severity."),
            std::string_view::npos);
  auto options = OptionTable();
  for (size_t i = 0; i < options.size(); ++i) {
    // Starting at i + 1 compares each pair once and keeps an option from being compared with
    // itself.
    for (size_t j = i + 1; j < options.size(); ++j) EXPECT_NE(options[i].name, options[j].name);
    // Each mention must end the name, so that --report is not counted in --report-set.
    bool mentioned = false;
    // Moves on by one character after a mention that turned out to be part of a longer name, and
    // stops at the first one that stands alone.
    for (size_t at = usage.find(options[i].name); at != std::string_view::npos && !mentioned;
         at = usage.find(options[i].name, at + 1)) {
      // Position just past the name: --report has 8 characters, so found at 100 it ends at 108. A
      // letter, digit or dash there means a longer option, and the search resumes at 101. The cast
      // is needed because isalnum is undefined for negative char values.
      size_t end = at + options[i].name.size();
      mentioned = end == usage.size() || !(std::isalnum(static_cast<unsigned char>(usage[end])) || usage[end] == '-');
    }
    EXPECT_TRUE(mentioned) << options[i].name;
  }
}

// The update log hides what the table marks, so a new secret option is
// hidden once it is marked; the options that hold secrets today are.
TEST(OptionTable, TheUpdateLogHidesTheValuesTheTableMarksSecret) {
  // Registers the table's lookup with the logging side. It has to happen before the first
  // LoggedArguments call, which is handed only the text of the arguments.
  net::SetSecretValueOf(OptionSecretValue);
  size_t marked = 0;
  for (const OptionSpec& spec : OptionTable()) {
    // Options whose value is only partly secret look different in the log, so they are left to the
    // rows further down.
    if (spec.secret != net::SecretValue::Whole) continue;
    ++marked;
    // The quoted value contains a blank, so hiding only up to the next blank would leave its
    // second half in the log. The port behind it must survive.
    EXPECT_EQ(net::LoggedArguments("--agent " + std::string(spec.name) + " \"SECRET 12\" --port 7788"),
              "--agent " + std::string(spec.name) + " (hidden) --port 7788");
  }
  // Without this the loop would pass even if no option were marked at all.
  EXPECT_GT(marked, 0u);
  // Named one by one because the loop above simply skips an option that has lost its mark.
  for (const char* option : {"--key", "--push-key", "--remote-key", "--password", "--ninja-client-secret",
                             "--webhook", "--pair"}) {
    EXPECT_EQ(OptionSecretValue(option), net::SecretValue::Whole) << option;
  }
  // Option names match in any case and are logged as typed. For --pull only the key between "="
  // and "#" is hidden, so the machine and the part after "#" stay readable. --ssh-key and
  // --agent-path keep their values, quotes included, and a --key at the end with no value gets no
  // placeholder.
  const struct {
    const char* arguments;
    const char* logged;
  } cases[] = {
      {"--server --webhook https://hooks.example/T0K3N --key K", "--server --webhook (hidden) --key (hidden)"},
      {"--agent --KEY \"SECRET KEY 1234\" --port 7788", "--agent --KEY (hidden) --port 7788"},
      {"--server --pull web01:7788=AGENTKEY1234#AB12 --pull web02=K2",
       "--server --pull web01:7788=(hidden)#AB12 --pull web02=(hidden)"},
      {"--agent --ssh-key /etc/tarv/id --key", "--agent --ssh-key /etc/tarv/id --key"},
      {"--agent-path \"web=/srv/my logs\"", "--agent-path \"web=/srv/my logs\""},
  };
  for (const auto& c : cases) EXPECT_EQ(net::LoggedArguments(c.arguments), c.logged) << c.arguments;
}

TEST(ReadLooseNumber, TakesTheLeadingDigits) {
  // Reading skips blanks and a plus sign, takes digits and ignores what follows, so "30days" gives
  // 30. It fails without a leading digit, on a minus sign, and outside the limits passed in: 3650
  // is still allowed, 3651 is not.
  struct Case {
    std::string_view text;
    bool ok;
    int32_t value;
  } cases[] = {{"30days", true, 30}, {"  +12", true, 12}, {"x5", false, 0}, {"", false, 0},
               {"-3", false, 0},     {"3650", true, 3650}, {"3651", false, 0}};
  for (const Case& c : cases) {
    int32_t out = 0;
    EXPECT_EQ(ReadLooseNumber(c.text, 1, 3650, out), c.ok) << c.text;
    // After a refusal the output is not compared, so callers should go by the return value alone.
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
}

TEST(ReadMaskDefault, FollowsTheSettingsKey) {
  // Expects that MaskSensitive has not been stored yet, so this shows the default without a
  // setting. Afterwards the number decides, not its mere presence: a stored 0 means off just as a
  // missing value does.
  EXPECT_FALSE(ReadMaskDefault());
  ASSERT_TRUE(WriteRegDword("MaskSensitive", 1));
  EXPECT_TRUE(ReadMaskDefault());
  ASSERT_TRUE(WriteRegDword("MaskSensitive", 0));
  EXPECT_FALSE(ReadMaskDefault());
}

}  // namespace
}  // namespace tarv
