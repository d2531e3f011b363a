#include "compliance/audit.h"

#include <gtest/gtest.h>

#include <string>

#include "core/files.h"
#include "core/json.h"
#include "platform/private_file.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

class AuditTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.Set("TARV_AUDIT", folder_.File("audit.log")); }
  void TearDown() override { SetAuditActive(false); }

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
  JsonValue document;
  std::string error;
  ASSERT_TRUE(ParseJson(ReadAudit(3), document, error, false)) << error;
  EXPECT_EQ(JsonValue::StringOr(document.Find("file")), folder_.File("audit.log"));
  const JsonValue* entries = document.Find("entries");
  ASSERT_EQ(entries->items.size(), 3u);
  EXPECT_EQ(JsonValue::StringOr(entries->items[0].Find("target")), "9");
  EXPECT_EQ(JsonValue::StringOr(entries->items[2].Find("target")), "7");

  // A damaged line and a half-written one still count toward the limit.
  std::string text = FileText() + "not json\r\n\r\n{\"what\":\"re";
  std::string writeError;
  ASSERT_TRUE(WriteFileAtomic(folder_.File("audit.log"), text, writeError));
  ASSERT_TRUE(ParseJson(ReadAudit(3), document, error, false));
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
                         "; run as an administrator or use --no-audit\n");
  JsonValue document;
  std::string error;
  ASSERT_TRUE(ParseJson(ReadAudit(200), document, error, false));
  EXPECT_TRUE(document.Find("entries")->items.empty());
}

}  // namespace
}  // namespace tarv
