#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "analysis/summary_file.h"
#include "compliance/reviews.h"
#include "core/files.h"
#include "logs/scan.h"
#include "report/service/report_sources.h"
#include "scan/sources.h"
#include "tests/cluster/cluster_fixture.h"
#include "tests/cluster/daily_store.h"

namespace tarv {
namespace {

using net::test::kNow;

constexpr char kDay[] = "2026-12-01";

// Half the requests of kDay fail with 500, so the day's report gives advice.
std::string FailingLog() {
  std::string text =
      "#Software: Microsoft Internet Information Services 10.0\n"
      "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port c-ip sc-status time-taken\n";
  for (int i = 0; i < 400; ++i) {
    const int minute = i % 60;
    text += std::string(kDay) + " 08:" + (minute < 10 ? "0" : "") + std::to_string(minute) +
            ":00 10.0.0.1 GET /checkout - 443 203.0.113." + std::to_string(i % 50) + " " +
            (i % 2 == 0 ? "500" : "200") + " 900\n";
  }
  return text;
}

class ReviewMakeTest : public net::test::ClusterTest {
 protected:
  void SetUp() override {
    ClusterTest::SetUp();
    env_.Set("TARV_REVIEWS", reviews_.path());
    env_.Set("TARV_AUDIT", reviews_.File("audit.log"));
  }

  // The summary of the failing log, stored in the cluster store as web01's.
  void StoreSummary() {
    net::test::StoreLogSummary(logs_.File("u_ex261201.log"), FailingLog(),
                               StorePath("web01/shop/u_ex261201.log.tarvsum"));
  }

  test::TempDir reviews_;
  test::TempDir logs_;
  test::ScopedEnv env_;
};

TEST_F(ReviewMakeTest, AReviewMadeAgainKeepsSignOffsAndCarriesStatusesByCode) {
  StoreSummary();
  Review first;
  std::string error;
  ASSERT_TRUE(MakeReview(kDay, "", first, error)) << error;
  EXPECT_EQ(first.requests, 400u);
  ASSERT_GE(first.findings.size(), 2u) << "the failing day gives advice";
  const std::string settled = first.findings[0].code;
  const std::string opened = first.findings[1].code;

  ASSERT_TRUE(SetFindingStatus(kDay, "", settled, "investigated", "Ann", "looking", error)) << error;
  ASSERT_TRUE(SetFindingStatus(kDay, "", settled, "resolved", "Ann", "fixed", error)) << error;
  ASSERT_TRUE(SignOffReview(kDay, "", "Ann", "all seen", error)) << error;
  // A finding the next report no longer has, and a later duplicate of a
  // settled code whose status must not win.
  Review stored;
  ASSERT_TRUE(LoadReview(kDay, "", stored));
  ReviewFinding gone;
  gone.code = "no.longer.reported";
  gone.status = "accepted";
  gone.history.push_back({kNow - 10, "accepted", "Bob", "", "", "", "risk taken"});
  ReviewFinding duplicate = stored.findings[0];
  duplicate.status = "accepted";
  duplicate.history.clear();
  stored.findings.push_back(gone);
  stored.findings.push_back(duplicate);
  ASSERT_TRUE(SaveReview(stored, error)) << error;

  platform::SetClockForTesting((kNow + 3600) * 1000);
  Review again;
  ASSERT_TRUE(MakeReview(kDay, "", again, error)) << error;
  Review reread;
  ASSERT_TRUE(LoadReview(kDay, "", reread));
  for (const Review* review : {&again, &reread}) {
    EXPECT_EQ(review->madeAt, kNow + 3600);
    EXPECT_EQ(review->requests, 400u);
    ASSERT_EQ(review->findings.size(), first.findings.size()) << "the old-only and duplicate findings are dropped";
    for (size_t i = 0; i < first.findings.size(); ++i) {
      EXPECT_EQ(review->findings[i].code, first.findings[i].code) << "the report's order";
    }
    const ReviewFinding& carried = review->findings[0];
    EXPECT_EQ(carried.status, "resolved");
    ASSERT_EQ(carried.history.size(), 2u);
    EXPECT_EQ(carried.history[0].status, "investigated");
    EXPECT_EQ(carried.history[1].status, "resolved");
    EXPECT_EQ(carried.history[1].note, "fixed");
    EXPECT_EQ(carried.history[1].at, kNow);
    EXPECT_EQ(review->findings[1].code, opened);
    EXPECT_EQ(review->findings[1].status, "open");
    EXPECT_TRUE(review->findings[1].history.empty());
    ASSERT_EQ(review->signOffs.size(), 1u);
    EXPECT_EQ(review->signOffs[0].who, "Ann");
    EXPECT_EQ(review->signOffs[0].note, "all seen");
  }
}

// A store of daily summaries: each day's review counts that day alone, and a
// day without a summary of its own has nothing to count or find.
TEST_F(ReviewMakeTest, EachDayOfAStoreOfDailySummariesIsReviewedAlone) {
  const struct {
    const char* day;
    uint32_t date;
    int requests;
  } days[] = {{"2026-12-14", 20261214, 700}, {"2026-12-15", 20261215, 1440}, {"2026-12-16", 20261216, 300}};
  for (const auto& d : days) net::test::StoreDailySummary(logs_.path(), store_.path(), d.date, d.requests);
  std::string error;
  for (const auto& d : days) {
    Review review;
    ASSERT_TRUE(MakeReview(d.day, "", review, error)) << error;
    EXPECT_EQ(review.requests, static_cast<uint64_t>(d.requests)) << d.day;
    EXPECT_FALSE(review.findings.empty()) << d.day;
    EXPECT_EQ(review.wholeFileSummaries, 0u) << d.day;
  }
  Review empty;
  ASSERT_TRUE(MakeReview("2026-12-17", "", empty, error)) << error;
  EXPECT_EQ(empty.requests, 0u);
  EXPECT_TRUE(empty.findings.empty());
  EXPECT_TRUE(empty.error.empty()) << empty.error;
}

// A log that runs past midnight, as a log rotated weekly or at another hour
// does: each day's review counts that day's requests and finds that day's
// errors alone, from the day series of the one summary.
TEST_F(ReviewMakeTest, EachDayOfASummaryThatSpansTwoDaysIsReviewedAlone) {
  const std::string failing = net::test::DailyLog(20261214, 600);
  std::string text = failing;
  for (int i = 0; i < 200; ++i) {
    char line[120];
    std::snprintf(line, sizeof line, "2026-12-15 %02d:%02d:00 10.0.0.1 GET /checkout - 443 203.0.113.%d 200 20\n",
                  i / 60, i % 60, i % 50);
    text += line;
  }
  net::test::StoreLogSummary(logs_.File("access.log"), text, StorePath("web01/shop/access.log.tarvsum"));
  std::string error;
  Review first, second;
  ASSERT_TRUE(MakeReview("2026-12-14", "", first, error)) << error;
  ASSERT_TRUE(MakeReview("2026-12-15", "", second, error)) << error;
  EXPECT_EQ(first.requests, 600u);
  EXPECT_EQ(second.requests, 200u);
  EXPECT_EQ(second.wholeFileSummaries, 1u);
  const auto finds = [](const Review& review, const std::string& code) {
    return std::any_of(review.findings.begin(), review.findings.end(),
                       [&](const ReviewFinding& f) { return f.code == code; });
  };
  EXPECT_TRUE(finds(first, "errors.serverErrorRate"));
  EXPECT_FALSE(finds(second, "errors.serverErrorRate")) << "the second day has no server error";
}

// Lines of a day that reach the store after the first round of the next day
// (read late, or pushed late) make the daily job make the review again, with
// its statuses; today's summaries changing, or nothing changing, leave it be.
TEST_F(ReviewMakeTest, TheDailyJobMakesTheReviewAgainWhenLinesOfItsDayArriveLate) {
  constexpr char kYesterday[] = "2027-01-14";
  const std::string late = StorePath("web01/shop/u_ex270114.log.tarvsum");
  const std::string today = StorePath("web01/shop/u_ex270115.log.tarvsum");
  net::test::StoreLogSummary(logs_.File("u_ex270114.log"), net::test::DailyLog(20270114, 400), late);
  net::test::StoreLogSummary(logs_.File("u_ex270115.log"), net::test::DailyLog(20270115, 100), today);
  ASSERT_TRUE(SetFileModifiedUnix(late, kNow - 3600));
  ASSERT_TRUE(SetFileModifiedUnix(today, kNow - 60));
  const auto job = [](int64_t at) {
    platform::SetClockForTesting(at * 1000);
    testing::internal::CaptureStderr();
    DailyReviewJob();
    return testing::internal::GetCapturedStderr();
  };
  const std::string file = reviews_.File(std::string(kYesterday) + ".json");

  job(kNow);
  Review first;
  ASSERT_TRUE(LoadReview(kYesterday, "", first));
  EXPECT_EQ(first.requests, 400u);
  ASSERT_FALSE(first.findings.empty());
  const std::string code = first.findings[0].code;
  std::string error;
  ASSERT_TRUE(SetFindingStatus(kYesterday, "", code, "investigated", "Ann", "looking", error)) << error;

  // Today's log grows: nothing of yesterday changed.
  net::test::StoreLogSummary(logs_.File("u_ex270115.log"), net::test::DailyLog(20270115, 300), today);
  ASSERT_TRUE(SetFileModifiedUnix(today, kNow + 200));
  const std::string settled = test::ReadFile(file);
  EXPECT_EQ(job(kNow + 300), "");
  EXPECT_EQ(test::ReadFile(file), settled);

  // Yesterday's log read to its end after midnight.
  net::test::StoreLogSummary(logs_.File("u_ex270114.log"), net::test::DailyLog(20270114, 600), late);
  ASSERT_TRUE(SetFileModifiedUnix(late, kNow + 400));
  EXPECT_NE(job(kNow + 500).find("daily review of 2027-01-14 written"), std::string::npos);
  Review again;
  ASSERT_TRUE(LoadReview(kYesterday, "", again));
  EXPECT_EQ(again.requests, 600u);
  EXPECT_EQ(again.madeAt, kNow + 500);
  ASSERT_FALSE(again.findings.empty());
  EXPECT_EQ(again.findings[0].code, code);
  EXPECT_EQ(again.findings[0].status, "investigated");
  ASSERT_EQ(again.findings[0].history.size(), 1u);
  EXPECT_EQ(again.findings[0].history[0].note, "looking");

  const std::string remade = test::ReadFile(file);
  EXPECT_EQ(job(kNow + 600), "");
  EXPECT_EQ(test::ReadFile(file), remade);
}

// A review another server made (or this one before a restart) is made again
// when the store holds other requests of its day than it was made from, even
// when the lines landed before this process first looked; then it is left
// alone until they change again. Fewer (a double count mended) make it again
// too: signed off, it keeps the sign-off and says its figures changed since.
TEST_F(ReviewMakeTest, TheDailyJobCountsTheStoreAgainstAReviewItDidNotMake) {
  constexpr char kDay[] = "2027-02-14";
  constexpr int64_t kNextDay = 1802563200 + 86400 + 3600;  // 2027-02-15 01:00 UTC
  const std::string late = StorePath("web02/shop/u_ex270214.log.tarvsum");
  net::test::StoreLogSummary(logs_.File("u_ex270214.log"), net::test::DailyLog(20270214, 300), late);
  ASSERT_TRUE(SetFileModifiedUnix(late, kNextDay - 600));
  platform::SetClockForTesting(kNextDay * 1000);
  Review other;
  std::string error;
  ASSERT_TRUE(MakeReview(kDay, "", other, error)) << error;
  ASSERT_EQ(other.requests, 300u);

  net::test::StoreLogSummary(logs_.File("u_ex270214.log"), net::test::DailyLog(20270214, 450), late);
  ASSERT_TRUE(SetFileModifiedUnix(late, kNextDay + 60));
  const auto job = [](int64_t at) {
    platform::SetClockForTesting(at * 1000);
    testing::internal::CaptureStderr();
    DailyReviewJob();
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_NE(job(kNextDay + 120).find("daily review of 2027-02-14 written"), std::string::npos);
  Review again;
  ASSERT_TRUE(LoadReview(kDay, "", again));
  EXPECT_EQ(again.requests, 450u);

  const std::string file = reviews_.File(std::string(kDay) + ".json");
  const std::string made = test::ReadFile(file);
  EXPECT_EQ(job(kNextDay + 180), "");
  EXPECT_EQ(test::ReadFile(file), made);

  EXPECT_FALSE(ChangedAfterSignOff(again));
  platform::SetClockForTesting((kNextDay + 190) * 1000);
  ASSERT_TRUE(SignOffReview(kDay, "", "Ann", "", error)) << error;
  net::test::StoreLogSummary(logs_.File("u_ex270214.log"), net::test::DailyLog(20270214, 100), late);
  ASSERT_TRUE(SetFileModifiedUnix(late, kNextDay + 200));
  EXPECT_NE(job(kNextDay + 240).find("daily review of 2027-02-14 written"), std::string::npos);
  Review fewer;
  ASSERT_TRUE(LoadReview(kDay, "", fewer));
  EXPECT_EQ(fewer.requests, 100u);
  ASSERT_EQ(fewer.signOffs.size(), 1u);
  EXPECT_EQ(fewer.figuresChangedAt, kNextDay + 240);
  EXPECT_TRUE(ChangedAfterSignOff(fewer));
  EXPECT_NE(test::ReadFile(file).find("\"changedAfterSignOff\": true"), std::string::npos);
}

// A review kept in the reviews folder is shown as made only while the store
// it names holds what it was made from: asked of another store, it is made
// again from that one, and says from which and when.
TEST_F(ReviewMakeTest, AReviewAskedOfAnotherStoreIsMadeFromThatStore) {
  StoreSummary();
  Review kept;
  std::string error;
  ASSERT_TRUE(MakeReviewWhenChanged(kDay, "", kept, error)) << error;
  EXPECT_EQ(kept.requests, 400u);
  EXPECT_EQ(kept.store, store_.path());
  EXPECT_EQ(kept.storeRequests, 400u);

  platform::SetClockForTesting((kNow + 60) * 1000);
  Review same;
  ASSERT_TRUE(MakeReviewWhenChanged(kDay, "", same, error)) << error;
  EXPECT_EQ(same.madeAt, kept.madeAt) << "nothing it was made from changed";

  test::TempDir other;
  net::Cluster().store = other.path();
  net::test::StoreLogSummary(logs_.File("u_ex261201.log"), FailingLog().substr(0, FailingLog().size() / 2),
                             other.File("web02/shop/u_ex261201.log.tarvsum"));
  Review remade;
  ASSERT_TRUE(MakeReviewWhenChanged(kDay, "", remade, error)) << error;
  EXPECT_EQ(remade.store, other.path());
  EXPECT_EQ(remade.madeAt, kNow + 60);
  EXPECT_LT(remade.requests, 400u);
  EXPECT_EQ(remade.storeRequests, remade.requests);
  EXPECT_NE(ReviewJson(kDay, "").find("\"store\": \"" + other.path() + "\""), std::string::npos);
}

}  // namespace
}  // namespace tarv
