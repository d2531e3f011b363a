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

TEST_F(AuditTest, ReadingGivesTheLastRecordsNewestFirstAndShowsDamage) {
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

  // Damage shows as one entry per stretch and does not count toward the
  // limit; a last line still being appended is left out.
  std::string text = FileText() + "not json\r\n\r\n{\"what\":\"re\r\nalso not\r\n{\"what\":\"re";
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(folder_.File("audit.log"), text, error));
  document = Read(3);
  entries = document.Find("entries");
  ASSERT_EQ(entries->items.size(), 4u);
  EXPECT_EQ(JsonValue::StringOr(entries->items[0].Find("what")), "damaged");
  EXPECT_EQ(entries->items[0].Find("bytes")->text, "33");
  EXPECT_EQ(entries->items[0].Find("unread"), nullptr);
  EXPECT_EQ(JsonValue::StringOr(entries->items[1].Find("target")), "9");
  EXPECT_EQ(JsonValue::StringOr(entries->items[3].Find("target")), "7");
}

// A crash mid-write leaves a torn record that the next one is appended to:
// the newest whole record is still found by a reader asking for one.
TEST_F(AuditTest, ATornRecordDoesNotHideTheOnesAroundIt) {
  SetAuditActive(true);
  AuditEntry entry;
  entry.what = "report";
  entry.target = "before";
  WriteAudit(entry);
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(folder_.File("audit.log"), FileText() + "{\"at\":\"2027-01", error));
  entry.target = "after";
  WriteAudit(entry);
  // The torn record is ended before the next one: that one reads whole.
  const JsonValue document = Read(2);
  const JsonValue* entries = document.Find("entries");
  ASSERT_EQ(entries->items.size(), 3u);
  EXPECT_EQ(JsonValue::StringOr(entries->items[0].Find("target")), "after");
  EXPECT_EQ(JsonValue::StringOr(entries->items[1].Find("what")), "damaged");
  EXPECT_EQ(JsonValue::StringOr(entries->items[2].Find("target")), "before");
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
// one without one after it, and a line too long to be a record, which shows
// as damage (no target).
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
      {record("a") + "\r\n" + huge + "\r\n" + record("c") + "\r\n", 2, {"c", "", "a"}},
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

// A damaged stretch of gigabytes before the last records is read only as far
// as the budget of one call goes, and shown as damage with what was not read.
TEST_F(AuditTest, AHugeDamagedStretchIsReadWithinABudget) {
  const std::string file = folder_.File("audit.log");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(file, "{\"what\":\"r\",\"target\":\"old\"}\r\n", error));
  const uint64_t hole = 4ull << 30;
  ASSERT_EQ(test::RunCommand("truncate -s " + std::to_string(hole) + " '" + file +
                             "' && printf '\\r\\n%s\\r\\n%s' "
                             "'{\"what\":\"r\",\"target\":\"new\"}' '{\"what\":' >> '" +
                             file + "'"),
            0);
  const JsonValue document = Read(5);
  const JsonValue* entries = document.Find("entries");
  ASSERT_EQ(entries->items.size(), 2u);
  EXPECT_EQ(JsonValue::StringOr(entries->items[0].Find("target")), "new");
  EXPECT_EQ(JsonValue::StringOr(entries->items[1].Find("what")), "damaged");
  const double bytes = JsonNumberValue(*entries->items[1].Find("bytes"), 0);
  const double unread = JsonNumberValue(*entries->items[1].Find("unread"), 0);
  EXPECT_GT(bytes, 0);
  EXPECT_LE(bytes, 128.0 * 1024 * 1024);
  EXPECT_GT(unread, 3.0 * (1ull << 30));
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
