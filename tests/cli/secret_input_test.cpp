/*
 * Checks that a secret can be typed directly or given as "@" and a file path, and that command
 * line options are resolved in place by the same rule. Refusals are compared by message and
 * argument, since both reach the user.
 */
#include "cli/secret_input.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(ResolveSecretValue, TakesTheFirstLineOfAFileOrTheValueItself) {
  TempDir dir;
  WriteFile(dir.File("key"), "K3y-from-file\r\nsecond line\n");
  WriteFile(dir.File("empty"), "\n");
  // One byte over the limit, the shortest line that must be refused.
  WriteFile(dir.File("long"), std::string(kMaxSecretBytes + 1, 'k'));
  struct Case {
    std::string value;
    std::string secret;   // when accepted
    std::string refusal;  // the message
    // Only the unreadable file is reported with its path; the other refusals name the option,
    // which this default supplies. A lone "@" names no file and is accepted as the secret itself.
    std::string argument = "--key";
  } cases[] = {
      {"plain-key", "plain-key", ""},
      {"@", "@", ""},
      {"@" + dir.File("key"), "K3y-from-file", ""},
      {"@" + dir.File("missing"), "", "cannot read the secret file given to --key", dir.File("missing")},
      {"@" + dir.File("empty"), "", "no secret in the file given to"},
      {"@" + dir.File("long"), "", "the secret file holds too long a line for"},
  };
  for (const Case& c : cases) {
    std::string secret;
    auto problem = ResolveSecretValue("--key", c.value, secret);
    if (c.refusal.empty()) {
      ASSERT_FALSE(problem) << c.value;
      EXPECT_EQ(secret, c.secret);
    } else {
      ASSERT_TRUE(problem) << c.value;
      EXPECT_EQ(problem->message, c.refusal);
      EXPECT_EQ(problem->argument, c.argument);
    }
  }
}

TEST(ResolveSecretOptions, ReplacesEverySecretGivenByFile) {
  TempDir dir;
  WriteFile(dir.File("key"), "S3cret\n");
  std::string file = "@" + dir.File("key");
  CommandLine line;
  line.password = file;
  line.pushKey = file;
  line.remoteKey = "typed-in";
  // Only the part between "=" and "#" is replaced: the address, the port and the "#AB12" ending
  // stay as typed, and "web03=K" has no file to read.
  line.pulls = {"web01:7788=" + file + "#AB12", "web02=" + file, "web03=K"};
  line.setName = "Key";
  line.setValue = file;
  ASSERT_FALSE(ResolveSecretOptions(line));
  EXPECT_EQ(line.password, "S3cret");
  EXPECT_EQ(line.pushKey, "S3cret");
  EXPECT_EQ(line.remoteKey, "typed-in");
  EXPECT_EQ(line.pulls, (std::vector<std::string>{"web01:7788=S3cret#AB12", "web02=S3cret", "web03=K"}));
  EXPECT_EQ(line.setValue, "S3cret");

  // A setting that holds no secret keeps its value as typed.
  CommandLine other;
  other.setName = "agent.paths";
  other.setValue = file;
  // Success here means left alone: the "@" value is not read as a file for this setting name.
  ASSERT_FALSE(ResolveSecretOptions(other));
  EXPECT_EQ(other.setValue, file);
}

}  // namespace
}  // namespace tarv
