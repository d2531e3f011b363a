#include "compliance/integrity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

constexpr int64_t kNow = 1'800'000'000;

class IntegrityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockForTesting(kNow * 1000);
    env_.Set("TARV_INTEGRITY", std::nullopt);
  }
  void TearDown() override { platform::ResetClock(); }

  // A log file last written `age` seconds before now.
  std::string Log(const std::string& name, const std::string& bytes, int64_t age = 3 * 3600) {
    const std::string path = logs_.File(name);
    test::WriteFile(path, bytes);
    EXPECT_TRUE(SetFileModifiedUnix(path, kNow - age));
    return path;
  }

  IntegrityCounts Round(const std::vector<IntegrityCandidate>& candidates = {}, int keepDays = 0) {
    return IntegrityRound(store_.path(), candidates, keepDays);
  }

  std::vector<IntegrityEntry> Entries() {
    std::vector<IntegrityEntry> entries;
    EXPECT_TRUE(LoadIntegrity(store_.path(), entries));
    return entries;
  }

  test::TempDir store_;
  test::TempDir logs_;
  test::ScopedEnv env_;
};

void ExpectCounts(const IntegrityCounts& counts, uint32_t sealed, uint32_t present, uint32_t changed,
                  uint32_t missing) {
  EXPECT_EQ(counts.sealed, sealed);
  EXPECT_EQ(counts.present, present);
  EXPECT_EQ(counts.changed, changed);
  EXPECT_EQ(counts.missing, missing);
}

TEST_F(IntegrityTest, DigestsAreUpperCaseSha256OverPiecesOfAMebibyte) {
  EXPECT_EQ(Sha256File(Log("abc.log", "abc")),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  // Two pieces and a bit: the digest of a million and a half "a" matches
  // the one the system tool gives.
  const std::string big = Log("big.log", std::string(1'500'000, 'a'));
  EXPECT_EQ(test::RunCommand("sha256sum '" + big + "' | grep -qi " + Sha256File(big)), 0);
  EXPECT_EQ(Sha256File(logs_.File("absent.log")), "");
  EXPECT_EQ(Sha256File(logs_.path()), "");
}

TEST_F(IntegrityTest, OnlyFilesIdleForTwoHoursAreSealedAndOnlyOnceWhateverTheCase) {
  const std::string idle = Log("idle.log", "x", 7200);
  const std::string busy = Log("busy.log", "y", 7199);
  ExpectCounts(Round({{idle, "shop"}, {busy, "shop"}}), 1, 0, 0, 0);
  std::string upper = idle;
  upper.replace(upper.size() - 8, 4, "IDLE");
  ExpectCounts(Round({{upper, "shop"}, {busy, "shop"}}), 0, 1, 0, 0);
  const std::vector<IntegrityEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, idle);
  EXPECT_EQ(entries[0].site, "shop");
  EXPECT_EQ(entries[0].bytes, 1u);
  EXPECT_EQ(entries[0].modified, kNow - 7200);
  EXPECT_EQ(entries[0].sealed, kNow);
  EXPECT_EQ(entries[0].state, "ok");
}

// A log's bytes under a head of its own that tampering leaves alone: a
// change after the head is a change of the sealed file.
std::string Headed(char head, const std::string& rest) { return std::string(kSealHeadBytes, head) + rest; }

TEST_F(IntegrityTest, StatesFollowTheFilesAsTheTableSays) {
  // Each file's own bytes: a new file may get a deleted one's identity.
  const std::string grown = Log("grown.log", Headed('g', "g-abc"));
  const std::string grownAltered = Log("grown-altered.log", Headed('a', "a-abc"));
  const std::string edited = Log("edited.log", Headed('e', "e-abc"));
  const std::string gone = Log("gone.log", Headed('x', "x-abc"));
  const std::string back = Log("back.log", Headed('b', "b-abc"));
  const std::string backAltered = Log("altered.log", Headed('c', "c-abc"));
  ExpectCounts(
      Round({{grown, ""}, {grownAltered, ""}, {edited, ""}, {gone, ""}, {back, ""}, {backAltered, ""}}), 6, 0,
      0, 0);
  const std::string seal = Entries()[1].sha256;

  test::WriteFile(grown, Headed('g', "g-abcd"));  // appended to: the sealed bytes are intact
  test::WriteFile(grownAltered, Headed('a', "a-abXd"));
  test::WriteFile(edited, Headed('e', "e-abd"));
  ASSERT_EQ(std::remove(gone.c_str()), 0);
  ASSERT_EQ(std::remove(back.c_str()), 0);
  ASSERT_EQ(std::remove(backAltered.c_str()), 0);
  ExpectCounts(Round(), 0, 3, 2, 3);

  test::WriteFile(edited, Headed('e', "e-abc"));  // restored: stays changed
  test::WriteFile(back, Headed('b', "b-abc"));
  test::WriteFile(backAltered, Headed('c', "xyz"));
  ExpectCounts(Round(), 0, 5, 2, 1);  // the restored file no longer differs, yet stays "changed"
  const std::vector<IntegrityEntry> entries = Entries();
  const std::vector<std::string> states = {"ok", "changed", "changed", "missing", "ok", "changed"};
  for (size_t i = 0; i < states.size(); ++i) EXPECT_EQ(entries[i].state, states[i]) << entries[i].path;
  EXPECT_EQ(entries[0].bytes, kSealHeadBytes + 6);
  EXPECT_EQ(entries[0].sha256, Sha256File(grown));
  EXPECT_EQ(entries[1].was, seal);
  EXPECT_EQ(entries[1].sha256, seal);
  EXPECT_EQ(entries[4].was, "");

  const std::string report = IntegrityReport(store_.path());
  JsonValue root;
  std::string error;
  ASSERT_TRUE(ParseJson(report, root, error, false)) << error;
  EXPECT_EQ(root.Find("sealed")->text, "6");
  EXPECT_EQ(root.Find("changed")->text, "3");
  EXPECT_EQ(root.Find("missing")->text, "1");
}

// A log written on after it was sealed: every round checks the bytes sealed
// so far and seals what was added, so a change anywhere in them, the sealed
// growth included, is still found.
TEST_F(IntegrityTest, GrowthIsSealedWhileTheSealedBytesStayIntact) {
  const std::string log = Log("u_ex.log", "line 1\n");
  ExpectCounts(Round({{log, "shop"}}), 1, 0, 0, 0);
  struct Step {
    std::string bytes;
    const char* state;
  };
  const Step steps[] = {
      {"line 1\nline 2\n", "ok"},
      {"line 1\nline 2\nline 3\n", "ok"},
      {"line 1\nline 2\nline 3\n", "ok"},
      {"line 1\nLINE 2\nline 3\nline 4\n", "changed"},  // inside the sealed growth
      {"line 1\nline 2\nline 3\nline 4\n", "changed"},
  };
  for (const Step& step : steps) {
    test::WriteFile(log, step.bytes);
    Round({{log, "shop"}});
    const IntegrityEntry entry = Entries().at(0);
    EXPECT_EQ(entry.state, step.state) << step.bytes;
    if (entry.state == "ok") {
      EXPECT_EQ(entry.bytes, step.bytes.size());
      EXPECT_EQ(entry.sha256, Sha256File(log));
    }
  }
  EXPECT_EQ(Entries().at(0).bytes, 21u);  // the last seal: three lines
  // The first seal and each growth stay in the history, with when each was
  // seen, in the register and its report.
  const std::vector<SealStep> history = Entries().at(0).history;
  ASSERT_EQ(history.size(), 3u);
  const std::vector<uint64_t> lengths = {history[0].bytes, history[1].bytes, history[2].bytes};
  EXPECT_EQ(lengths, (std::vector<uint64_t>{7, 14, 21}));
  EXPECT_EQ(history[2].sha256, Entries().at(0).sha256);
  EXPECT_EQ(history[1].at, kNow);
  JsonValue root;
  std::string error;
  ASSERT_TRUE(ParseJson(IntegrityReport(store_.path()), root, error, false));
  EXPECT_EQ(root.Find("changed")->text, "1");
  const JsonValue* reported = root.Find("files")->items.at(0).Find("history");
  ASSERT_NE(reported, nullptr);
  ASSERT_EQ(reported->items.size(), 3u);
  EXPECT_EQ(reported->items[0].Find("bytes")->text, "7");
  EXPECT_EQ(JsonValue::StringOr(reported->items[1].Find("at")), "2027-01-15T08:00:00Z");
}

// A sealed log compressed after it was sealed (renamed and gzipped, or
// gzipped under a new name) is followed to the file whose unpacked bytes
// hash to its seal; one whose unpacked bytes differ is not taken.
TEST_F(IntegrityTest, ASealedLogCompressedSinceIsFollowedByItsUnpackedBytes) {
  const std::string text = "line 1\nline 2\n";
  const std::string log = Log("access.log", text);
  const std::string other = Log("error.log", "other\n");
  ExpectCounts(Round({{log, "shop"}, {other, "shop"}}), 2, 0, 0, 0);
  ASSERT_EQ(std::rename(log.c_str(), logs_.File("access.log.1").c_str()), 0);
  ASSERT_EQ(test::RunCommand("gzip '" + logs_.File("access.log.1") + "'"), 0);
  test::WriteFile(other, "");  // cut short in place, its bytes nowhere else: not the sealed bytes
  ExpectCounts(Round(), 0, 2, 1, 0);
  std::vector<IntegrityEntry> entries = Entries();
  EXPECT_EQ(entries[0].path, logs_.File("access.log.1.gz"));
  EXPECT_TRUE(entries[0].compressed);
  EXPECT_EQ(entries[0].state, "ok");
  EXPECT_EQ(entries[1].state, "changed");  // the log was emptied in place
  // The compressed file is checked by its unpacked bytes from then on.
  ExpectCounts(Round(), 0, 2, 1, 0);
  ASSERT_EQ(test::RunCommand("printf 'line 1\\nLINE 2\\n' | gzip > '" + logs_.File("access.log.1.gz") + "'"), 0);
  ExpectCounts(Round(), 0, 2, 2, 0);
  EXPECT_EQ(Entries()[0].state, "changed");
}

// A sealed log gone once it is older than the store keeps logs went by
// retention: retired, no alarm, also when its name now holds another log.
// One gone earlier is missing, and stays so.
TEST_F(IntegrityTest, ALogGoneAfterTheStoresWindowIsRetiredAndOneGoneBeforeStaysMissing) {
  const std::string early = Log("early.log", "early\n");
  const std::string late = Log("late.log", "late\n");
  const std::string reused = Log("access.log.1.gz", "first\n");
  ExpectCounts(Round({{early, ""}, {late, ""}, {reused, ""}}, 2), 3, 0, 0, 0);
  ASSERT_EQ(std::remove(early.c_str()), 0);
  ExpectCounts(Round({}, 2), 0, 2, 0, 1);
  platform::SetClockForTesting((kNow + 3 * 86400) * 1000);
  ASSERT_EQ(std::remove(late.c_str()), 0);
  // rotate 1: the name now holds the next log, a file of its own
  test::WriteFile(reused + ".new", "second\n");
  ASSERT_EQ(std::rename((reused + ".new").c_str(), reused.c_str()), 0);
  ExpectCounts(Round({}, 2), 0, 0, 0, 1);
  const std::vector<IntegrityEntry> entries = Entries();
  const std::vector<std::string> states = {entries[0].state, entries[1].state, entries[2].state};
  EXPECT_EQ(states, (std::vector<std::string>{"missing", "retired", "retired"}));
  JsonValue root;
  std::string error;
  ASSERT_TRUE(ParseJson(IntegrityReport(store_.path()), root, error, false));
  EXPECT_EQ(root.Find("missing")->text, "1");
  EXPECT_EQ(root.Find("retired")->text, "2");
}

// Rotation renames a closed log and starts a new one under the old name: the
// seal follows the file, and the new file is sealed under the old name once
// it is idle.
TEST_F(IntegrityTest, ARenamedSealedFileIsFollowedByItsIdentity) {
  const std::string log = Log("access.log", "old lines\n");
  const std::string older = Log("access.log.1", "older lines\n");
  ExpectCounts(Round({{log, ""}, {older, ""}}), 2, 0, 0, 0);
  ASSERT_EQ(std::rename(older.c_str(), logs_.File("access.log.2").c_str()), 0);
  ASSERT_EQ(std::rename(log.c_str(), older.c_str()), 0);
  Log("access.log", "new lines\n", 60);
  ExpectCounts(Round({{log, ""}, {older, ""}}), 0, 2, 0, 0);
  std::vector<IntegrityEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, older);
  EXPECT_EQ(entries[1].path, logs_.File("access.log.2"));
  for (const IntegrityEntry& entry : entries) EXPECT_EQ(entry.state, "ok") << entry.path;

  // The new file under the old name is sealed once idle, as a file of its own.
  ASSERT_TRUE(SetFileModifiedUnix(log, kNow - 7200));
  ExpectCounts(Round({{log, ""}, {older, ""}}), 1, 2, 0, 0);
  // A file under another name that no longer holds the sealed bytes is not
  // taken for the sealed one (a deleted file's identity may be reused): the
  // seal is missing.
  ASSERT_EQ(std::rename(older.c_str(), logs_.File("moved.log").c_str()), 0);
  test::WriteFile(logs_.File("moved.log"), "OLD lines\n");
  ExpectCounts(Round(), 0, 2, 0, 1);
  entries = Entries();
  EXPECT_EQ(entries[0].path, older);
  EXPECT_EQ(entries[0].state, "missing");
}

// Copied and cut short (copytruncate): the seal follows the copy that holds
// its bytes, and the log begun anew under the name is a file of its own,
// sealed once idle. Cut short with no copy, the sealed file was changed in
// place; a file renamed over the name that begins otherwise is another file,
// and the sealed one is missing.
TEST_F(IntegrityTest, AFileThatNoLongerBeginsWithItsSealsHeadIsAnotherFile) {
  const std::string log = Log("access.log", Headed('o', "old lines\n"));
  const std::string cut = Log("cut.log", Headed('k', "cut lines\n"));
  const std::string replaced = Log("replaced.log", Headed('r', "first\n"));
  ExpectCounts(Round({{log, ""}, {cut, ""}, {replaced, ""}}), 3, 0, 0, 0);
  ASSERT_EQ(test::RunCommand("cp '" + log + "' '" + log + ".1'"), 0);
  Log("access.log", "new lines\n", 60);  // written in place: the same identity
  Log("cut.log", "", 60);
  Log("replaced.log.new", Headed('R', "second\n"));
  ASSERT_EQ(std::rename(logs_.File("replaced.log.new").c_str(), replaced.c_str()), 0);
  ExpectCounts(Round({{log, ""}, {cut, ""}, {replaced, ""}}), 1, 2, 1, 1);
  std::vector<IntegrityEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 4u);  // the replacing file is sealed at once: it is idle
  EXPECT_EQ(entries[0].path, log + ".1");
  EXPECT_EQ(entries[0].state, "ok");
  EXPECT_EQ(entries[1].state, "changed");
  EXPECT_EQ(entries[2].state, "missing");
  EXPECT_EQ(entries[3].path, replaced);
  EXPECT_EQ(entries[3].sha256, Sha256File(replaced));

  ASSERT_TRUE(SetFileModifiedUnix(log, kNow - 7200));
  ExpectCounts(Round({{log, ""}, {cut, ""}, {replaced, ""}}), 1, 3, 1, 1);
  entries = Entries();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[4].path, log);
  EXPECT_EQ(entries[4].state, "ok");
}

TEST_F(IntegrityTest, TheRegisterIsWrittenInItsExactFormAndAnEmptyStateReadsAsOk) {
  IntegrityEntry entry;
  entry.path = "/logs/a\"b.log";
  entry.bytes = 3;
  entry.modified = 5;
  entry.sha256 = "AB";
  entry.sealed = 6;
  entry.checked = 7;
  IntegrityEntry changed = entry;
  changed.state = "changed";
  changed.was = "AB";
  std::string error;
  ASSERT_TRUE(SaveIntegrity(store_.path(), {entry, changed}, error)) << error;
  EXPECT_EQ(test::ReadFile(store_.File("integrity.json")),
            "{\n  \"files\": [\n"
            "    {\"path\":\"/logs/a\\\"b.log\",\"site\":\"\",\"bytes\":3,\"modified\":5,\"sha256\":\"AB\","
            "\"sealed\":6,\"checked\":7,\"state\":\"ok\"},\n"
            "    {\"path\":\"/logs/a\\\"b.log\",\"site\":\"\",\"bytes\":3,\"modified\":5,\"sha256\":\"AB\","
            "\"sealed\":6,\"checked\":7,\"state\":\"changed\",\"was\":\"AB\"}\n"
            "  ]\n}");
  ASSERT_TRUE(SaveIntegrity(store_.path(), {}, error));
  EXPECT_EQ(test::ReadFile(store_.File("integrity.json")), "{\n  \"files\": []\n}");

  test::WriteFile(store_.File("integrity.json"),
                  R"({"files":[{"path":"/a","state":"","bytes":"7","sealed":1e3},{"path":""},5,)"
                  R"({"path":"/b","bytes":-4,"checked":1e300}],"files":7})");
  const std::vector<IntegrityEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].state, "");
  EXPECT_EQ(entries[0].bytes, 0u);
  EXPECT_EQ(entries[0].sealed, 1000);
  EXPECT_EQ(entries[1].bytes, 0u);
  EXPECT_GT(entries[1].checked, 0);
  EXPECT_NE(IntegrityReport(store_.path()).find("\"state\":\"ok\""), std::string::npos);
}

// A damaged register is the evidence of what was sealed: a round neither
// replaces it nor seals anything over it, and says so every time.
TEST_F(IntegrityTest, ADamagedRegisterIsKeptAndNothingIsSealedOverIt) {
  std::vector<IntegrityEntry> entries;
  for (const char* text : {"", "[]", "{\"other\":[]}", "{\"files\":{}}", "{\"files\": ["}) {
    test::WriteFile(store_.File("integrity.json"), text);
    EXPECT_FALSE(LoadIntegrity(store_.path(), entries)) << text;
    const std::string old = Log("old.log", "x");
    for (int round = 0; round < 2; ++round) {
      ::testing::internal::CaptureStderr();
      ExpectCounts(Round({{old, ""}}), 0, 0, 0, 0);
      const std::string warned = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(warned.find("integrity register " + store_.File("integrity.json") + " cannot be read"),
                std::string::npos)
          << text << ": " << warned;
      EXPECT_EQ(test::ReadFile(store_.File("integrity.json")), text);
    }
  }
  // Once it is moved away, a round starts a new register.
  ASSERT_EQ(std::remove(store_.File("integrity.json").c_str()), 0);
  ExpectCounts(Round({{Log("old.log", "x"), ""}}), 1, 0, 0, 0);
  EXPECT_EQ(Entries().size(), 1u);
}

// A register that cannot be written loses the round's seals: the round says
// so to its caller instead of passing for a saved one.
TEST_F(IntegrityTest, ARegisterThatCannotBeSavedIsAnError) {
  env_.Set("TARV_INTEGRITY", store_.File("absent/integrity.json"));
  const IntegrityCounts counts = Round({{Log("a.log", "x"), ""}});
  EXPECT_EQ(counts.sealed, 1u);
  EXPECT_EQ(counts.saveError, "cannotWrite");
  env_.Set("TARV_INTEGRITY", std::nullopt);
  EXPECT_EQ(Round({{Log("a.log", "x"), ""}}).saveError, "");
}

TEST_F(IntegrityTest, TheEnvironmentNamesOneRegisterForEveryStore) {
  EXPECT_EQ(IntegrityPath(""), "");
  EXPECT_EQ(IntegrityPath("/s"), "/s/integrity.json");
  std::string error;
  EXPECT_FALSE(SaveIntegrity("", {}, error));
  EXPECT_EQ(error, "no store folder");
  env_.Set("TARV_INTEGRITY", store_.File("one.json"));
  EXPECT_EQ(IntegrityPath("/elsewhere"), store_.File("one.json"));
  Round({{Log("a.log", "x"), ""}});
  EXPECT_EQ(IntegrityPath(""), store_.File("one.json"));
  EXPECT_NE(IntegrityReport("/other").find("\"sealed\": 1"), std::string::npos);
}

TEST_F(IntegrityTest, TheReportOfAnAbsentRegisterIsEmpty) {
  EXPECT_EQ(IntegrityReport(store_.path()),
            "{\n  \"file\": \"" + store_.File("integrity.json") +
                "\",\n  \"sealed\": 0,\n  \"changed\": 0,\n  \"missing\": 0,\n  \"retired\": 0,\n"
                "  \"files\": []\n}");
}

// Thousands of files over many days: the register written by one round is
// read back whole by the next, every seal kept.
TEST_F(IntegrityTest, AThousandsOfFilesRegisterRoundTrips) {
  std::vector<IntegrityCandidate> candidates;
  for (int day = 0; day < 60; ++day) {
    for (int site = 0; site < 50; ++site) {
      const std::string name =
          "W3SVC" + std::to_string(site) + "_u_ex" + std::to_string(260000 + day) + ".log";
      candidates.push_back({Log(name, name + std::string(static_cast<size_t>(day + site), 'x')),
                            "site" + std::to_string(site)});
    }
  }
  ExpectCounts(Round(candidates), 3000, 0, 0, 0);
  const std::vector<IntegrityEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 3000u);
  EXPECT_EQ(IntegrityText(entries), test::ReadFile(store_.File("integrity.json")));
  ExpectCounts(Round(candidates), 0, 3000, 0, 0);
  EXPECT_EQ(entries[2999].sha256, Sha256File(candidates[2999].path));
}

}  // namespace
}  // namespace tarv
