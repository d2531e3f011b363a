/*
 * Pins down the form of review files on disk: which texts are days, how day and site become a file
 * name, the exact JSON written and how forgiving reading is. SaveReview and LoadReview both work
 * in the folder named by TARV_REVIEWS, which the fixture points at a temporary one. The expected
 * JSON is compared as whole text, so a change in member order, spacing or omission rules shows up
 * here.
 */
#include <gtest/gtest.h>

#include <string>

#include "compliance/reviews.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

class ReviewFileTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.Set("TARV_REVIEWS", folder_.path()); }

  test::TempDir folder_;
  test::ScopedEnv env_;
};

// Two checks of different depth: IsDayText looks only at the shape of four, two and two digits
// with hyphens, while ReadReviewDay also wants a real date from the year 2000 on. So 2026-02-29
// has the form but is no day, and 2024-02-29 is both.
TEST(ReviewDay, OnlyRealCalendarDaysFromTwoThousandOnAreDays) {
  struct Case {
    const char* text;
    bool form;
    bool day;
  };
  const Case cases[] = {
      {"2026-09-17", true, true},   {"2024-02-29", true, true},
      {"2026-02-29", true, false},  {"2026-02-31", true, false},
      {"2026-13-01", true, false},  {"2026-00-10", true, false},
      {"2026-09-00", true, false},  {"1999-12-31", true, false},
      {"2026-9-17", false, false},  {"2026-09-17x", false, false},
      {"2026/09/17", false, false}, {"..\\-09-17", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    int64_t start = -1;
    EXPECT_EQ(IsDayText(c.text), c.form) << c.text;
    EXPECT_EQ(ReadReviewDay(c.text, start), c.day) << c.text;
  }
  int64_t start = 0;
  ASSERT_TRUE(ReadReviewDay("2026-09-17", start));
  // The start is midnight UTC in Unix seconds; adding 86400 gives 1789689600, the start of
  // 2026-09-18 used further down.
  EXPECT_EQ(start, 1789603200);
}

// With no site the name is the day alone; otherwise a hyphen and the site follow. Colons and
// slashes turn into underscores, while blanks and dots stay, so "../../etc" becomes part of one
// file name and not a path.
TEST_F(ReviewFileTest, AReviewFileIsNamedByItsDayAndSafeSite) {
  EXPECT_EQ(ReviewPath("2026-09-17", ""), folder_.File("2026-09-17.json"));
  EXPECT_EQ(ReviewPath("2026-09-17", "Default Web Site"), folder_.File("2026-09-17-Default Web Site.json"));
  EXPECT_EQ(ReviewPath("2026-09-17", "a:b"), folder_.File("2026-09-17-a_b.json"));
  EXPECT_EQ(ReviewPath("2026-09-17", "../../etc"), folder_.File("2026-09-17-.._.._etc.json"));
  // A malformed day yields an empty path. Loading then fails, and saving reports that it cannot
  // find the folder, while MakeReview answers with its own message about the day. Two of the texts
  // have the right length of ten, so length alone does not decide.
  for (const char* bad : {"2026-9-17", "2026-09-17x", "../09-17.x", "2026\\09\\17"}) {
    EXPECT_EQ(ReviewPath(bad, ""), "") << bad;
    Review review;
    EXPECT_FALSE(LoadReview(bad, "", review));
    review.day = bad;
    std::string error;
    EXPECT_FALSE(SaveReview(review, error));
    EXPECT_EQ(error, "cannot find the reviews folder");
    EXPECT_FALSE(MakeReview(bad, "", review, error));
    EXPECT_EQ(error, "a day looks like 2026-09-17");
  }
}

TEST_F(ReviewFileTest, AReviewIsWrittenInItsFormAndReadBackUnchanged) {
  Review review;
  review.day = "2026-09-17";
  // Ten seconds past midnight UTC on 2026-09-18, written as "2026-09-18T00:00:10Z".
  review.madeAt = 1789689610;
  review.requests = 12345;
  ReviewFinding finding;
  finding.code = "slowPages";
  finding.severity = "warning";
  finding.chapter = "performance";
  // Holds ready JSON text that goes into the file as it is. A plain string must therefore bring
  // its own quotes, as the second finding's does.
  finding.values = R"({"p95":1200,"url":"/a"})";
  finding.pciV4 = "10.4.1";
  ReviewEvent change;
  change.at = 1789700000;
  change.status = "investigated";
  change.who = "Ann";
  change.account = "svc";
  change.peer = "10.0.0.9";
  change.caller = "server key";
  change.note = "checked";
  finding.status = "investigated";
  finding.history.push_back(change);
  // Left mostly at its defaults to show what is written for unset fields: severity and chapter
  // appear as empty strings, status as open and history as an empty list, but pci is left out.
  ReviewFinding bare;
  bare.code = "info1";
  bare.values = "\"a string\"";
  review.findings = {finding, bare};
  // With only a name set, the time is written as an empty string and the other empty members are
  // dropped. The review's signedOff is not set anywhere in this test; it comes out true because a
  // sign-off exists.
  ReviewEvent signOff;
  signOff.who = "Bob";
  review.signOffs.push_back(signOff);
  std::string error;
  ASSERT_TRUE(SaveReview(review, error)) << error;
  const std::string text = test::ReadFile(folder_.File("2026-09-17.json"));
  EXPECT_EQ(
      text,
      "{\n"
      "  \"day\": \"2026-09-17\",\n"
      "  \"site\": \"\",\n"
      "  \"madeAt\": \"2026-09-18T00:00:10Z\",\n"
      "  \"requests\": 12345,\n"
      "  \"signedOff\": true,\n"
      "  \"findings\": [\n"
      "    {\n"
      "      \"code\": \"slowPages\",\n"
      "      \"severity\": \"warning\",\n"
      "      \"chapter\": \"performance\",\n"
      "      \"status\": \"investigated\",\n"
      "      \"values\": {\"p95\":1200,\"url\":\"/a\"},\n"
      "      \"pci\": {\"v4\":\"10.4.1\"},\n"
      "      \"history\": [\n"
      "        "
      "{\"at\":\"2026-09-18T02:53:20Z\",\"status\":\"investigated\",\"who\":\"Ann\",\"account\":\"svc\","
      "\"peer\":\"10.0.0.9\",\"caller\":\"server key\",\"note\":\"checked\"}\n"
      "      ]\n"
      "    },\n"
      "    {\n"
      "      \"code\": \"info1\",\n"
      "      \"severity\": \"\",\n"
      "      \"chapter\": \"\",\n"
      "      \"status\": \"open\",\n"
      "      \"values\": \"a string\",\n"
      "      \"history\": []\n"
      "    }\n"
      "  ],\n"
      "  \"signOffs\": [\n"
      "    {\"at\":\"\",\"who\":\"Bob\"}\n"
      "  ]\n"
      "}");
  Review back;
  ASSERT_TRUE(LoadReview("2026-09-17", "", back));
  EXPECT_EQ(back.madeAt, review.madeAt);
  EXPECT_EQ(back.findings[1].values, "\"a string\"");
  EXPECT_EQ(back.findings[0].history[0].caller, "server key");
  // Saving what was loaded must give the same bytes, so a member lost or reshaped on reading is
  // caught even without a check of its own.
  ASSERT_TRUE(SaveReview(back, error));
  EXPECT_EQ(test::ReadFile(folder_.File("2026-09-17.json")), text);
}

// Odd members fall back to defaults instead of spoiling the whole review: the string "9" counts as
// 0 requests and month 13 as time 0. List entries that are not objects still take a place, so the
// finding 7 becomes an open one and the sign-off 3 keeps the count at two.
TEST_F(ReviewFileTest, ReadingToleratesOddMembersAndDropsUnknownOnes) {
  test::WriteFile(
      folder_.File("2026-09-17.json"),
      R"({"day":"2026-09-17","extra":1,"requests":"9","madeAt":"2026-13-45T99:00:00Z",)"
      R"("findings":[7,{"code":"a","status":""}],"signOffs":[{"at":"2026-09-18T00:00:00Z","who":"x"},3]})");
  Review review;
  ASSERT_TRUE(LoadReview("2026-09-17", "", review));
  EXPECT_EQ(review.requests, 0u);
  EXPECT_EQ(review.madeAt, 0);
  ASSERT_EQ(review.findings.size(), 2u);
  EXPECT_EQ(review.findings[0].status, "open");
  EXPECT_EQ(review.findings[1].status, "open");
  ASSERT_EQ(review.signOffs.size(), 2u);
  EXPECT_EQ(review.signOffs[0].at, 1789689600);
  // Here the text as a whole is at fault: empty, cut short, or not an object at the top. Such a
  // file is refused outright.
  for (const char* text : {"", "[1]", "{\"day\":", "null"}) {
    test::WriteFile(folder_.File("2026-09-16.json"), text);
    EXPECT_FALSE(LoadReview("2026-09-16", "", review)) << text;
  }
}

}  // namespace
}  // namespace tarv
