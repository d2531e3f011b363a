#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "platform/processes/process.h"
#include "service/service_manager.h"
#include "service/services.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

// The cases are those where joining could lose something: blanks, tabs, quotes, backslashes and an
// empty argument. The empty list must come back empty, not as one empty argument.
TEST(CommandLineTextTest, SplitUndoesJoin) {
  const std::vector<std::vector<std::string>> cases = {
      {"--agent", "--port", "7788"},
      {"--agent-path", "web=/var/log/my logs", "--push", "https://a\"b\\c"},
      {"", "\t", "x y"},
      {},
  };
  for (const auto& args : cases) EXPECT_EQ(SplitCommandLine(JoinCommandLine(args)), args);
  EXPECT_EQ(JoinCommandLine({"/opt/tarv/tarv", "--service", "a b"}), "/opt/tarv/tarv --service \"a b\"");
}

ServiceDefinition Definition(std::string program, std::string account) {
  ServiceDefinition definition;
  definition.name = "TarvAgent";
  definition.displayName = "Tarv agent";
  definition.description = "Reads the web server logs of this machine and keeps summaries for the Tarv server.";
  definition.command = {std::move(program), "--service", "--agent", "--port", "7788"};
  definition.account = std::move(account);
  return definition;
}

// The name is matched exactly, with its case. Other names give an empty string, so a path passed
// as a name never becomes a file name.
TEST(UnitFileTest, NamesAreFixedByTheProgram) {
  EXPECT_EQ(UnitFileName("TarvAgent"), "tarv-agent.service");
  EXPECT_EQ(UnitFileName("TarvServer"), "tarv-server.service");
  EXPECT_EQ(UnitFileName("tarvagent"), "");
  EXPECT_EQ(UnitFileName("../../etc/x"), "");
}

TEST(UnitFileTest, TheUnitRunsTheServiceHost) {
  // A blank, a percent sign and a dollar sign each mean something in ExecStart. The path is
  // therefore expected in quotes, with % as %% and $ as $$, which systemd turns back into the
  // single characters.
  const std::string text = UnitFileText(Definition("/opt/tarv 1/tarv%d$HOME", "www-data"));
  EXPECT_NE(text.find("ExecStart=\"/opt/tarv 1/tarv%%d$$HOME\" --service --agent --port 7788\n"), std::string::npos);
  EXPECT_NE(text.find("Environment=TARV_SERVICE_HOST=TarvAgent\n"), std::string::npos);
  EXPECT_NE(text.find("User=www-data\n"), std::string::npos);
  EXPECT_NE(text.find("Type=notify\n"), std::string::npos);
  for (const char* line : {"NoNewPrivileges=yes\n", "PrivateTmp=yes\n", "ProtectSystem=full\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // Without an account the User line is left out altogether, not written with an empty value.
  EXPECT_EQ(UnitFileText(Definition("/opt/tarv/tarv", "")).find("User="), std::string::npos);
}

// The programs a manager that runs as root is given: one in a folder below
// /tmp, which anyone may write; nothing; a link to a program only root may
// change; that program.
struct ProgramCase {
  std::string program;
  bool installed;
};

// The paths point into dir, so the caller must keep it alive while it uses the cases. The script
// is made executable so that its place, not its mode, is what gets it refused. The link lies in
// the same folder but is accepted, as its target is what counts.
std::vector<ProgramCase> ProgramCases(const test::TempDir& dir) {
  const std::string program = dir.File("tarv");
  test::WriteFile(program, "#!/bin/sh\n");
  EXPECT_EQ(test::RunCommand("chmod 755 '" + program + "' && ln -s /usr/bin/true '" + dir.File("link") + "'"), 0);
  return {{program, false}, {dir.File("missing"), false}, {dir.File("link"), true}, {"/usr/bin/true", true}};
}

// systemd runs the unit's program as root: only one that root alone may
// change is installed, by its real path.
TEST(SystemdUnitTest, OnlyAProgramThatOnlyRootMayChangeIsInstalled) {
  if (platform::EffectiveUserId() != 0) GTEST_SKIP() << "only root may install a unit";
  test::TempDir units, dir, tools;
  // A systemctl that enables what it is given: a unit it refuses is removed again.
  test::WriteFile(tools.File("systemctl"), "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(test::RunCommand("chmod 755 '" + tools.File("systemctl") + "'"), 0);
  test::ScopedEnv env;
  env.Set("PATH", tools.path() + ":" + platform::GetEnv("PATH").value_or("/usr/bin:/bin"));
  for (const ProgramCase& c : ProgramCases(dir)) {
    std::unique_ptr<ServiceManager> manager = MakeSystemdManager(units.path());
    const uint32_t code = manager->Create(Definition(c.program, ""));
    const std::string unit = units.File("tarv-agent.service");
    // Compares two truth values: the code must be kServiceProgramUnsafe exactly for the refused
    // programs. Another error would pass here for an accepted program, so the check for the unit
    // file below completes it.
    EXPECT_EQ(code == kServiceProgramUnsafe, !c.installed) << c.program;
    platform::FileInfo info;
    EXPECT_EQ(platform::GetFileInfo(unit, info, false), c.installed) << c.program;
    if (c.installed) {
      // Holds for the link too: the unit names /usr/bin/true, so changing the link later does not
      // change what runs.
      EXPECT_NE(test::ReadFile(unit).find("ExecStart=/usr/bin/true --service"), std::string::npos) << c.program;
      platform::RemoveFile(unit);
    }
  }
  EXPECT_EQ(ServiceErrorCode(kServiceProgramUnsafe), "svc.unsafeProgram");
  EXPECT_NE(std::string(ServiceErrorSentence("svc.unsafeProgram")).find("/opt/tarv"), std::string::npos);
}

// The stand-in starts a service's program as root too: the same rule, at the
// install and again at each start, as the program's folders may change.
TEST(StandInManagerTest, RootRunsOnlyAProgramThatOnlyRootMayChange) {
  if (platform::EffectiveUserId() != 0) GTEST_SKIP() << "the rule is for a manager that runs as root";
  test::TempDir services, dir;
  // Kept beyond the loop, because its first entry, the refused script, is put into a record
  // further down.
  const std::vector<ProgramCase> cases = ProgramCases(dir);
  for (const ProgramCase& c : cases) {
    std::unique_ptr<ServiceManager> manager = MakeStandInManager(services.File("services"));
    EXPECT_EQ(manager->Create(Definition(c.program, "")) == kServiceProgramUnsafe, !c.installed) << c.program;
    ServiceRecord record;
    EXPECT_EQ(manager->Query("TarvAgent", record) == kServiceOk, c.installed) << c.program;
    if (c.installed) {
      EXPECT_EQ(record.binaryPath, "/usr/bin/true --service --agent --port 7788") << c.program;
      // The next case creates the same service name, so a record that stays behind would spoil it.
      ASSERT_EQ(manager->Delete("TarvAgent"), kServiceOk);
    }
  }
  // A record whose program now lies where others may change it is not started.
  std::unique_ptr<ServiceManager> manager = MakeStandInManager(services.File("services"));
  // Created with an accepted program first, as Create would refuse the other one. The record is
  // then edited behind the manager's back.
  ASSERT_EQ(manager->Create(Definition("/usr/bin/true", "")), kServiceOk);
  const std::string record = services.File("services/TarvAgent.json");
  std::string text = test::ReadFile(record);
  // 15 is the length of /usr/bin/true, 13 characters, plus its two quotes. With the closing quote
  // in the search, only a JSON string that is the whole path matches, not a longer command line
  // that begins with it.
  text.replace(text.find("\"/usr/bin/true\""), 15, "\"" + cases.front().program + "\"");
  ASSERT_TRUE(platform::ReplaceFileAtomically(record, text));
  EXPECT_EQ(manager->Start("TarvAgent"), kServiceProgramUnsafe);
  ServiceRecord after;
  ASSERT_EQ(manager->Query("TarvAgent", after), kServiceOk);
  // The refused start must leave the service stopped, not in a half started state.
  EXPECT_EQ(after.state, kStateStopped);
  EXPECT_EQ(manager->Delete("TarvAgent"), kServiceOk);
}

// systemd's own checker reads the unit as the manager would.
TEST(UnitFileTest, SystemdAnalyzeAcceptsTheUnit) {
  int status = 0;
  std::string output;
  if (!platform::RunProgramOutput({"systemd-analyze", "--version"}, status, output) || status != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed";
  }
  test::TempDir dir;
  const std::string program = dir.File("tarv");
  test::WriteFile(program, "#!/bin/sh\n");
  // The checker also looks at the ExecStart program, so it has to exist and be executable.
  ASSERT_EQ(test::RunCommand("chmod 755 '" + program + "'"), 0);
  // systemd tells a unit's type by its suffix, so the file needs its .service name.
  const std::string unit = dir.File("tarv-agent.service");
  test::WriteFile(unit, UnitFileText(Definition(program, "root")));
  ASSERT_TRUE(platform::RunProgramOutput({"systemd-analyze", "verify", "--man=no", unit}, status, output));
  EXPECT_EQ(status, 0) << test::ReadFile(unit);
}

}  // namespace
}  // namespace tarv::net
