/*
 * Checks the argument list that BuildSshCommand makes from a target and options, and the quoting
 * of text for the remote shell. Nothing is started here. Order matters in the list: options, then
 * "--", then the destination, and the remote command last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/ssh_runner.h"

namespace tarv {
namespace {

using Args = std::vector<std::string>;

SshTarget Target(const char* user, const char* host, int port = 22) { return SshTarget{user, host, port, "/var/log"}; }

TEST(ShellQuote, SingleQuotesAndEscapesQuotes) {
  EXPECT_EQ(ShellQuote("/var/log/nginx"), "'/var/log/nginx'");
  EXPECT_EQ(ShellQuote(""), "''");
  // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped quote
  // added and the text opened again. $(id) stays plain text.
  EXPECT_EQ(ShellQuote("it's $(id)"), "'it'\\''s $(id)'");
}

TEST(BuildSshCommand, KeepsTheOptionOrderAndEndsOptionsBeforeTheDestination) {
  SshOptions options;
  options.keyFile = "/keys/id_ed25519";
  options.knownHostsFile = "/keys/known_hosts";
  options.batch = true;
  EXPECT_EQ(BuildSshCommand(Target("deploy", "web03"), options, "cat 'a'"),
            (Args{"ssh", "-p", "22", "-i", "/keys/id_ed25519", "-o", "UserKnownHostsFile=/keys/known_hosts", "-o",
                  "StrictHostKeyChecking=accept-new", "-o", "ConnectTimeout=15", "-o", "BatchMode=yes", "--",
                  "deploy@web03", "cat 'a'"}));
}

// The connect timeout follows a quarter of the whole timeout but not below 5: 60 gives 15, 100
// gives 25, and 10 and 0 give 5. A password wins over batch mode, because BatchMode=yes would keep
// ssh from asking for it.
TEST(BuildSshCommand, PromptsBatchModeAndTimeouts) {
  const struct {
    bool batch;
    const char* password;
    int timeout;
    Args tail;
  } cases[] = {
      {false, "", 60, {"-o", "ConnectTimeout=15", "--", "web03", "x"}},
      {true, "", 10, {"-o", "ConnectTimeout=5", "-o", "BatchMode=yes", "--", "web03", "x"}},
      {true, "pw", 0, {"-o", "ConnectTimeout=5", "-o", "NumberOfPasswordPrompts=1", "--", "web03", "x"}},
      {false, "pw", 100, {"-o", "ConnectTimeout=25", "-o", "NumberOfPasswordPrompts=1", "--", "web03", "x"}},
  };
  for (const auto& c : cases) {
    SshOptions options;
    options.batch = c.batch;
    options.password = c.password;
    options.timeoutSeconds = c.timeout;
    Args command = BuildSshCommand(Target("", "web03"), options, "x");
    // The first five arguments are the same in all four cases, so the table lists just what
    // follows them.
    Args head(command.begin(), command.begin() + 5);
    EXPECT_EQ(head, (Args{"ssh", "-p", "22", "-o", "StrictHostKeyChecking=accept-new"}));
    EXPECT_EQ(Args(command.begin() + 5, command.end()), c.tail) << c.timeout;
  }
}

TEST(BuildSshCommand, PathsReachTheClientsOwnParserIntact) {
  SshOptions options;
  options.keyFile = "/home/a b/id 100%";
  options.knownHostsFile = "/home/a b/known \"hosts\"";
  Args command = BuildSshCommand(Target("", "web03", 2222), options, "x");
  EXPECT_EQ(command[2], "2222");
  // ssh expands percent signs in this path, hence the doubling. The value after -o is read like a
  // line of its configuration file, so that one also needs quotes, with inner quotes escaped.
  EXPECT_EQ(command[4], "/home/a b/id 100%%");
  EXPECT_EQ(command[6], "UserKnownHostsFile=\"/home/a b/known \\\"hosts\\\"\"");
}

TEST(BuildSshCommand, TakesAnAddressWithoutBracketsAndRefusesOptionLikeNames) {
  // The destination is the last argument but one, just before the remote command.
  EXPECT_EQ(BuildSshCommand(Target("ops", "[fe80::1]"), SshOptions(), "x").end()[-2], "ops@fe80::1");
  // A leading hyphen, a blank or an empty host makes the whole target unusable, and the result is
  // an empty list.
  for (const SshTarget& target : {Target("-oProxyCommand=x", "web03"), Target("", "-oProxyCommand=x"),
                                  Target("a b", "web03"), Target("", "web03 -l root"), Target("", "")}) {
    EXPECT_TRUE(BuildSshCommand(target, SshOptions(), "x").empty()) << target.user << "@" << target.host;
  }
}

}  // namespace
}  // namespace tarv
