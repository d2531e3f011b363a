/*
 * Exercises the life of a daily review after and around its making: sign-offs, finding status
 * changes, the list, single answers, retention figures and the daily job. The clock stands at
 * kNow, so yesterday is 2027-01-14, the day used throughout. Tests store a review through Make, or
 * let DailyReviewJob and MakeReview produce one, then change it and look at the result through
 * LoadReview, the raw file and the audit log. Reviews and audit log share one temporary folder
 * that the code finds through environment variables. An accepted change must show up both in the
 * review and in the audit log, while a refused or unsaved one must show up in neither.
 */
#include <gtest/gtest.h>

#include <string>

#include "cluster/cluster.h"
#include "compliance/audit.h"
#include "compliance/reviews.h"
#include "core/files.h"
#include "platform/fault.h"
#include "tests/cluster/cluster_fixture.h"

namespace tarv {
namespace {

using net::test::kNow;  // 2027-01-15T08:00:00Z

// Members are destroyed in reverse order of declaration, so env_ goes before reviews_ and the
// folder outlives the object that set the variables pointing to it. Keep that order when adding
// members.
class ReviewChangesTest : public net::test::ClusterTest {
 protected:
  void SetUp() override {
    ClusterTest::SetUp();
    env_.Set("TARV_REVIEWS", reviews_.path());
    env_.Set("TARV_AUDIT", reviews_.File("audit.log"));
    // Auditing is switched on only after TARV_AUDIT points into the temporary folder, so rows from
    // these tests land there.
    SetAuditActive(true);
  }
  void TearDown() override {
    SetAuditActive(false);
    ClusterTest::TearDown();
  }

  // A review of `day` with the given finding codes, all open.
  void Make(const std::string& day, std::initializer_list<const char*> codes, const std::string& site = "") {
    // The count of 100 is arbitrary but reappears in the expected text of the list test, so change
    // both together. The ASSERT below ends only this helper, not the calling test, which would run
    // on without its review.
    Review review;
    review.day = day;
    review.site = site;
    review.requests = 100;
    for (const char* code : codes) {
      ReviewFinding finding;
      finding.code = code;
      review.findings.push_back(finding);
    }
    std::string error;
    ASSERT_TRUE(SaveReview(review, error)) << error;
  }

  // The result of the read is ignored, so a log that was not created counts as empty. That lets
  // tests compare with "" to say that nothing was audited.
  std::string Audit() {
    std::string text;
    ReadWholeFile(reviews_.File("audit.log"), text);
    return text;
  }

  test::TempDir reviews_;
  test::ScopedEnv env_;
};

// Missing review and missing name are separate refusals, and neither reaches the audit log.
// Sign-offs are appended: Ann signs twice and both entries stay, in order.
TEST_F(ReviewChangesTest, SignOffsNeedAReviewAndANameAndAllStay) {
  std::string error;
  EXPECT_FALSE(SignOffReview("2027-01-14", "", "Ann", "", error));
  EXPECT_EQ(error, "there is no review for 2027-01-14 yet; make it with tarv --review");
  EXPECT_FALSE(SignOffReview("2027-01-14", "shop", "Ann", "", error));
  EXPECT_EQ(error, "there is no review for 2027-01-14 of shop yet; make it with tarv --review");
  Make("2027-01-14", {"a"});
  EXPECT_FALSE(SignOffReview("2027-01-14", "", "", "", error));
  EXPECT_EQ(error, "say who signs off: tarv --sign-off \"Your Name\"");
  EXPECT_EQ(Audit(), "");

  // The braces carry the peer address and the caller. Both are stored with the sign-off, and in
  // the audit row the caller follows the name in brackets.
  ASSERT_TRUE(
      SignOffReview("2027-01-14", "", "Ann", "first look", error, {"10.0.0.7", "paired agent web01"}));
  ASSERT_TRUE(SignOffReview("2027-01-14", "", "Ann", "", error));
  Review review;
  ASSERT_TRUE(LoadReview("2027-01-14", "", review));
  ASSERT_EQ(review.signOffs.size(), 2u);
  EXPECT_EQ(review.signOffs[0].at, kNow);
  EXPECT_EQ(review.signOffs[0].note, "first look");
  EXPECT_EQ(review.signOffs[0].peer, "10.0.0.7");
  EXPECT_EQ(review.signOffs[0].caller, "paired agent web01");
  EXPECT_EQ(review.signOffs[1].account, WindowsAccountName());
  const std::string audit = Audit();
  // The raw strings use the delimiter x because the expected row itself contains a bracket
  // followed by a quote, which would end a plain raw string early.
  EXPECT_NE(audit.find(R"x({"at":"2027-01-15T08:00:00Z","peer":"10.0.0.7","who":"Ann (paired agent web01)",)x"
                       R"x("what":"signOff","target":"2027-01-14","detail":"first look","status":200})x"),
            std::string::npos)
      << audit;
  // The second sign-off named no caller, so the brackets hold the Windows account name instead.
  EXPECT_NE(audit.find("\"who\":\"Ann (" + WindowsAccountName() + ")\",\"what\":\"signOff\""),
            std::string::npos);
}

// A review that failed is still saved, with its error inside. Sign-off finds that file and quotes
// the error, which is why the message differs from the one for a day without a review.
TEST_F(ReviewChangesTest, AReviewThatCouldNotBeMadeCannotBeSignedOff) {
  DailyReviewJob();
  const std::string before = test::ReadFile(reviews_.File("2027-01-14.json"));
  std::string error;
  EXPECT_FALSE(SignOffReview("2027-01-14", "", "Ann", "", error));
  EXPECT_EQ(error,
            "the review of 2027-01-14 could not be made (this server has no summaries yet), so there is nothing "
            "to sign off; make it again with tarv --review");
  Review review;
  // MakeReview returns false here yet leaves a stored review for shop. Otherwise the next call
  // would answer that there is no review.
  EXPECT_FALSE(MakeReview("2027-01-14", "shop", review, error));
  EXPECT_FALSE(SignOffReview("2027-01-14", "shop", "Ann", "", error));
  EXPECT_EQ(error,
            "the review of 2027-01-14 of shop could not be made (this server does not collect a site called shop), "
            "so there is nothing to sign off; make it again with tarv --review");
  EXPECT_EQ(test::ReadFile(reviews_.File("2027-01-14.json")), before);
  EXPECT_EQ(Audit(), "");
}

TEST_F(ReviewChangesTest, AStatusChangeTakesTheFirstFindingOfItsCodeAndIsAlwaysRecorded) {
  std::string error;
  // The status is matched by exact case and checked before the review is looked up: no review
  // exists yet, but the answer is about the word Resolved.
  EXPECT_FALSE(SetFindingStatus("2027-01-14", "", "a", "Resolved", "Ann", "", error));
  EXPECT_EQ(error, "a status is open, investigated, accepted or resolved");
  EXPECT_FALSE(SetFindingStatus("2027-01-14", "shop", "a", "resolved", "Ann", "", error));
  EXPECT_EQ(error, "there is no review for 2027-01-14 yet; make it with tarv --review");
  // Code a appears twice, at positions 0 and 2, to show that a change touches only the first
  // match.
  Make("2027-01-14", {"a", "b", "a"});
  EXPECT_FALSE(SetFindingStatus("2027-01-14", "", "c", "resolved", "Ann", "", error));
  EXPECT_EQ(error, "there is no finding c in the review of 2027-01-14");

  // Without a name nothing changes.
  EXPECT_FALSE(SetFindingStatus("2027-01-14", "", "a", "accepted", "", "known", error));
  EXPECT_EQ(error, "say who changes it: tarv --sign-off \"Your Name\"");
  ASSERT_TRUE(SetFindingStatus("2027-01-14", "", "a", "accepted", "Bo", "known", error)) << error;
  // Setting the status it already has is not skipped. The finding stays accepted, but its history
  // grows to two entries and a second audit row is written.
  ASSERT_TRUE(SetFindingStatus("2027-01-14", "", "a", "accepted", "Ann", "", error)) << error;
  Review review;
  ASSERT_TRUE(LoadReview("2027-01-14", "", review));
  EXPECT_EQ(review.findings[0].status, "accepted");
  EXPECT_EQ(review.findings[0].history.size(), 2u);
  EXPECT_EQ(review.findings[0].history[0].who, "Bo");
  EXPECT_EQ(review.findings[2].status, "open");
  EXPECT_TRUE(review.findings[2].history.empty());
  EXPECT_TRUE(review.signOffs.empty());
  const std::string audit = Audit();
  const std::string row =
      R"("what":"findingStatus","target":"2027-01-14 a","detail":"accepted","status":200})";
  // Both changes produce the same tail of a row, so the second search starts one character past
  // the first hit to prove that there are two. The target joins day and code, and the detail is
  // the status alone, without Bo's note.
  const size_t first = audit.find(row);
  ASSERT_NE(first, std::string::npos) << audit;
  EXPECT_NE(audit.find(row, first + 1), std::string::npos);
}

TEST_F(ReviewChangesTest, ANameWithControlBytesOrOfBlanksAloneIsRefused) {
  Make("2027-01-14", {"a"});
  struct Case {
    const char* name;
    const char* signOffError;
    const char* findingError;  // "" when accepted
  };
  // The table also fixes the order of the checks. A lone tab is reported as a control character,
  // not as a blank name, so control characters come first. Blankness comes next: the bytes C2 A0
  // alone count as blank, but in front of Ann they are refused for their form. That last literal
  // is split in two because a hex escape takes in every hex digit after it, and the A of Ann is
  // one.
  const Case cases[] = {
      {"   ", "say who signs off: tarv --sign-off \"Your Name\"", "a name cannot be blanks alone"},
      {"\t", "a name cannot hold control characters", "a name cannot hold control characters"},
      {"Ann\x1B]0;owned\x07", "a name cannot hold control characters",
       "a name cannot hold control characters"},
      {"Ann\nBob signed off", "a name cannot hold control characters",
       "a name cannot hold control characters"},
      {"Ann\r", "a name cannot hold control characters", "a name cannot hold control characters"},
      {"Ann\x7F", "a name cannot hold control characters", "a name cannot hold control characters"},
      {"Ann\xC2\x9B", "a name cannot hold control characters", "a name cannot hold control characters"},
      {"Ann\xE2\x80\xAErotide", "a name cannot hold control characters",
       "a name cannot hold control characters"},
      {"\xC2\xA0", "say who signs off: tarv --sign-off \"Your Name\"", "a name cannot be blanks alone"},
      {"\xE3\x80\x80 \xE2\x80\x8B", "say who signs off: tarv --sign-off \"Your Name\"",
       "a name cannot be blanks alone"},
      {"A\xE2\x80\x8Bnn", "a name cannot hold characters that show nothing",
       "a name cannot hold characters that show nothing"},
      {"\xEF\xBC\xA1nn",
       "a name is UTF-8 in composed form, without full-width letters or spaces other than the blank",
       "a name is UTF-8 in composed form, without full-width letters or spaces other than the blank"},
      {"\xC2\xA0" "Ann",
       "a name is UTF-8 in composed form, without full-width letters or spaces other than the blank",
       "a name is UTF-8 in composed form, without full-width letters or spaces other than the blank"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(SignOffReview("2027-01-14", "", c.name, "", error)) << c.name;
    EXPECT_EQ(error, c.signOffError) << c.name;
    // Many rows expect the same text from both calls, so a message left over from the sign-off
    // could hide a missing one from the status change.
    error.clear();
    EXPECT_FALSE(SetFindingStatus("2027-01-14", "", "a", "resolved", c.name, "", error)) << c.name;
    EXPECT_EQ(error, c.findingError) << c.name;
  }
  Review review;
  ASSERT_TRUE(LoadReview("2027-01-14", "", review));
  EXPECT_TRUE(review.signOffs.empty());
  EXPECT_TRUE(review.findings[0].history.empty());
  EXPECT_EQ(Audit(), "");
  std::string error;
  // Blanks around a name are no reason to refuse it, only a name made of nothing else.
  EXPECT_TRUE(SignOffReview("2027-01-14", "", " Ann Auditor ", "", error)) << error;
}

// Saving ends in a rename, which is made to fail here. The stored file must keep its old bytes,
// and the audit row must not be written ahead of a successful save, or the log would report a
// change that never took hold.
TEST_F(ReviewChangesTest, AChangeThatCannotBeSavedLeavesTheFileAndWritesNoAudit) {
  Make("2027-01-14", {"a"});
  const std::string before = test::ReadFile(reviews_.File("2027-01-14.json"));
  platform::InjectFault(platform::FaultPoint::Rename, 0, 5);
  std::string error;
  EXPECT_FALSE(SetFindingStatus("2027-01-14", "", "a", "resolved", "Ann", "", error));
  // Faults are cleared before the checks, so the injected failure cannot reach later file work.
  platform::ClearFaults();
  EXPECT_EQ(error, "cannotWrite");
  EXPECT_EQ(test::ReadFile(reviews_.File("2027-01-14.json")), before);
  EXPECT_EQ(Audit(), "");
}

// Of five stored reviews two are listed: today's is left out, as are the one made for a single
// site and the one beyond the window. For 2027-01-14, two findings with one resolved leave one
// open, and signedOffBy names the latest signer, Bob. The retention part shows zero days because
// no summaries are stored.
TEST_F(ReviewChangesTest, TheListShowsTheLastDaysOfAllSitesNewestFirst) {
  Make("2027-01-14", {"a", "b"});
  std::string error;
  ASSERT_TRUE(SetFindingStatus("2027-01-14", "", "a", "resolved", "Ann", "", error));
  ASSERT_TRUE(SignOffReview("2027-01-14", "", "Ann", "", error));
  ASSERT_TRUE(SignOffReview("2027-01-14", "", "Bob", "", error));
  Make("2027-01-12", {});
  Make("2027-01-13", {"x"}, "shop");
  Make("2027-01-15", {"today"});
  Make("2026-12-15", {"old"});  // 31 days back
  EXPECT_EQ(
      ReviewsJson(30),
      "{\n"
      "  \"folder\": \"" +
          reviews_.path() +
          "\",\n"
          "  \"retention\": {\"daysAvailable\":0,\"immediateRequiredDays\":90,\"immediateOk\":false,"
          "\"keepDays\":7,\"keepRequiredDays\":365,\"keepOk\":false},\n"
          "  \"reviews\": [\n"
          "    {\"day\":\"2027-01-14\",\"requests\":100,\"findings\":2,\"open\":1,\"signedOff\":true,"
          "\"signedOffBy\":\"Bob\"},\n"
          "    {\"day\":\"2027-01-12\",\"requests\":100,\"findings\":0,\"open\":0,\"signedOff\":false}\n"
          "  ]\n"
          "}");
  // The window counts back from 2027-01-15, so 2026-12-15 is day 31: outside 30, inside 31. A
  // window of 0 does not even hold yesterday.
  EXPECT_NE(ReviewsJson(31).find("2026-12-15"), std::string::npos);
  EXPECT_EQ(ReviewsJson(0).find("2027-01-14"), std::string::npos);
}

TEST_F(ReviewChangesTest, OneReviewIsAnsweredAsStoredOrAsNoSuchReview) {
  EXPECT_EQ(ReviewJson("2027-01-14", "shop"),
            "{\n  \"day\": \"2027-01-14\",\n  \"site\": \"shop\",\n  \"error\": \"noSuchReview\"\n}");
  // Text that is not a day gets the same answer as a day without a review, with the request echoed
  // back.
  EXPECT_EQ(ReviewJson("../../x", ""),
            "{\n  \"day\": \"../../x\",\n  \"site\": \"\",\n  \"error\": \"noSuchReview\"\n}");
  Make("2027-01-14", {"a"}, "shop");
  EXPECT_EQ(ReviewJson("2027-01-14", "shop"), test::ReadFile(reviews_.File("2027-01-14-shop.json")));
}

TEST_F(ReviewChangesTest, RetentionCountsDaysFromTheOldestSummary) {
  RetentionInfo info = RetentionStatus();
  EXPECT_EQ(info.daysAvailable, 0);
  EXPECT_FALSE(info.immediateOk);
  const std::string path = StorePath("web01/shop/a.log.tarvsum");
  tarv::test::WriteFile(path, net::test::SummaryOf("web01", "shop", "a.log"));
  // The file is made 89 days and one hour old. The started day counts, giving 90, which just meets
  // the 90 days required at once.
  ASSERT_TRUE(SetFileModifiedUnix(path, kNow - 89 * 86400 - 3600));
  {
    // A std::mutex must not be locked twice by one thread, so the block gives up the cluster lock
    // before RetentionStatus is called. Keeping 400 days passes the required 365, where the 7 seen
    // in the list test does not.
    std::lock_guard<std::mutex> hold(net::ClusterLock());
    net::Cluster().options.keepDays = 400;
  }
  info = RetentionStatus();
  EXPECT_EQ(info.daysAvailable, 90);
  EXPECT_TRUE(info.immediateOk);
  EXPECT_EQ(info.keepDays, 400);
  EXPECT_TRUE(info.keepOk);
}

// Having no summaries is not treated as a failure worth printing: the job stays silent on stderr
// and puts the reason in the review's error.
TEST_F(ReviewChangesTest, TheDailyJobWritesYesterdaysEmptyReviewOnceAndQuietly) {
  testing::internal::CaptureStderr();
  DailyReviewJob();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  Review review;
  ASSERT_TRUE(LoadReview("2027-01-14", "", review));
  EXPECT_EQ(review.error, "this server has no summaries yet");
  EXPECT_EQ(review.requests, 0u);
  EXPECT_TRUE(review.findings.empty());
  const std::string first = test::ReadFile(reviews_.File("2027-01-14.json"));
  // The clock takes milliseconds, while kNow is in seconds. Moving it one hour on keeps a
  // rewritten file with a new time from passing as the untouched first one.
  platform::SetClockForTesting((kNow + 3600) * 1000);
  DailyReviewJob();
  EXPECT_EQ(test::ReadFile(reviews_.File("2027-01-14.json")), first);

  std::string error;
  EXPECT_FALSE(MakeReview("2027-01-14", "shop", review, error));
  EXPECT_EQ(error, "this server does not collect a site called shop");
  // 2026-02-31 has the right shape but is no calendar day, and it gets the same message as
  // misshapen text.
  EXPECT_FALSE(MakeReview("2026-02-31", "", review, error));
  EXPECT_EQ(error, "a day looks like 2026-09-17");
  EXPECT_FALSE(LoadReview("2026-02-31", "", review));
}

}  // namespace
}  // namespace tarv
