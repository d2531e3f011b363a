#include "compliance/audit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "platform/files/private_file.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

class AuditTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.Set("TARV_AUDIT", folder_.File("audit.log")); }
  void TearDown() override { SetAuditActive(false); }

  // The audit document of ReadAudit(limit), parsed.
  static JsonValue Read(int limit) {
    std::string text;
    std::string error;
    EXPECT_TRUE(ReadAudit(limit, text, error)) << error;
    JsonValue document;
    EXPECT_TRUE(ParseJson(text, document, error, false)) << error;
    return document;
  }

  std::string FileText() const {
    std::string text;
    ReadWholeFile(folder_.File("audit.log"), text);
    return text;
  }

  test::TempDir folder_;
  test::ScopedEnv env_;
};

TEST_F(AuditTest, ALineHasItsKeysInOrderAndEndsInCrLf) {
  AuditEntry entry;
  entry.at = 1800000000;
  entry.peer = "10.0.0.5";
  entry.who = "server key";
  entry.what = "report";
  entry.status = 200;
  EXPECT_EQ(
      AuditLine(entry),
      R"({"at":"2027-01-15T08:00:00Z","peer":"10.0.0.5","who":"server key","what":"report","status":200})"
      "\r\n");
  AuditEntry bare;
  bare.at = 1800000000;
  bare.what = "audit";
  bare.target = "t";
  bare.detail = "</script>";
  EXPECT_EQ(AuditLine(bare),
            R"({"at":"2027-01-15T08:00:00Z","what":"audit","target":"t","detail":"\u003c/script\u003e"})"
            "\r\n");
}

TEST_F(AuditTest, NothingIsWrittenWhileTheSwitchIsOff) {
  AuditEntry entry;
  entry.what = "report";
  WriteAudit(entry);
  std::string text;
  EXPECT_FALSE(ReadWholeFile(folder_.File("audit.log"), text));
}

TEST_F(AuditTest, TheTrailIsForItsOwnerAlone) {
  SetAuditActive(true);
  AuditEntry entry;
  entry.what = "search";
  entry.detail = "ip:10.0.0.7";
  WriteAudit(entry);
  platform::FileOwnerMode owner;
  std::string text;
  ASSERT_TRUE(platform::ReadFileWithOwner(folder_.File("audit.log"), 1 << 20, text, owner));
  EXPECT_EQ(owner.mode, 0600u);
  // A trail left readable by an earlier version is narrowed at the next entry.
  ASSERT_EQ(test::RunCommand("chmod 644 '" + folder_.File("audit.log") + "'"), 0);
  WriteAudit(entry);
  ASSERT_TRUE(platform::ReadFileWithOwner(folder_.File("audit.log"), 1 << 20, text, owner));
  EXPECT_EQ(owner.mode, 0600u);
  EXPECT_EQ(test::ReadFile(folder_.File("audit.log")).size(), 2 * AuditLine(entry).size());
}

TEST_F(AuditTest, ReadingGivesTheLastLinesNewestFirstAndSkipsDamagedOnes) {
  SetAuditActive(true);
  for (int i = 0; i < 10; ++i) {
    AuditEntry entry;
    entry.what = "report";
    entry.target = std::to_string(i);
    WriteAudit(entry);
  }
  JsonValue document = Read(3);
  EXPECT_EQ(JsonValue::StringOr(document.Find("file")), folder_.File("audit.log"));
  const JsonValue* entries = document.Find("entries");
  ASSERT_EQ(entries->items.size(), 3u);
  EXPECT_EQ(JsonValue::StringOr(entries->items[0].Find("target")), "9");
  EXPECT_EQ(JsonValue::StringOr(entries->items[2].Find("target")), "7");

  // A damaged line and a half-written one still count toward the limit.
  std::string text = FileText() + "not json\r\n\r\n{\"what\":\"re";
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(folder_.File("audit.log"), text, error));
  document = Read(3);
  ASSERT_EQ(document.Find("entries")->items.size(), 1u);
  EXPECT_EQ(JsonValue::StringOr(document.Find("entries")->items[0].Find("target")), "9");
}

TEST_F(AuditTest, AnUnwritableFileIsReportedOnceAndReadsAsEmpty) {
  env_.Set("TARV_AUDIT", folder_.File("no/such/folder/audit.log"));
  SetAuditActive(true);
  AuditEntry entry;
  entry.what = "report";
  testing::internal::CaptureStderr();
  WriteAudit(entry);
  WriteAudit(entry);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "Tarv: the audit trail cannot be written to " +
                         folder_.File("no/such/folder/audit.log") +
                         "; run as root or use --no-audit\n");
  EXPECT_TRUE(Read(200).Find("entries")->items.empty());
}

// Lines are gathered backwards across the blocks the file is read in: lines
// longer than a block, a first line without a line feed before it, a last
// one without one after it, and a line too long to be a record, which counts
// as a damaged one.
TEST_F(AuditTest, LinesAreReadBackwardsAcrossBlocks) {
  auto record = [](const std::string& target) { return R"({"what":"r","target":")" + target + "\"}"; };
  const std::string wide(200000, 'w');
  const std::string huge(17 * 1024 * 1024, 'x');
  struct Case {
    std::string text;
    int limit;
    std::vector<std::string> targets;
  };
  const Case cases[] = {
      {record("a") + "\r\n" + record(wide) + "\r\n" + record("c") + "\r\n", 5, {"c", wide, "a"}},
      {record("a") + "\n\n\r\n" + record(wide) + "\n" + record("c"), 2, {"c", wide}},
      {record("a") + "\r\n" + huge + "\r\n" + record("c") + "\r\n", 2, {"c"}},
      {record("a") + "\r\n" + huge + "\r\n" + record("c") + "\r\n", 3, {"c", "a"}},
      {"\r\n\r\n", 5, {}},
  };
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(folder_.File("audit.log"), c.text, error));
    const JsonValue document = Read(c.limit);
    const JsonValue* entries = document.Find("entries");
    ASSERT_EQ(entries->items.size(), c.targets.size()) << c.text.size();
    for (size_t i = 0; i < c.targets.size(); ++i) {
      EXPECT_EQ(JsonValue::StringOr(entries->items[i].Find("target")), c.targets[i]);
    }
  }
}

TEST_F(AuditTest, ATrailThatCannotBeReadIsAnError) {
  env_.Set("TARV_AUDIT", folder_.path());
  std::string text;
  std::string error;
  EXPECT_FALSE(ReadAudit(200, text, error));
  EXPECT_EQ(error, "the audit trail " + folder_.path() + " cannot be read (isFolder)");
}

}  // namespace
}  // namespace tarv
