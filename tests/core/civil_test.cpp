/*
 * Checks the conversion between calendar dates and days since 1970-01-01, in both directions,
 * against known dates, the C library and each other.
 */
#include "core/civil.h"

#include <gtest/gtest.h>
#include <time.h>

namespace tarv {
namespace {

TEST(DaysFromCivil, KnownDates) {
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(1969, 12, 31), -1);
  EXPECT_EQ(DaysFromCivil(2000, 3, 1), 11017);
  EXPECT_EQ(DaysFromCivil(2024, 2, 29), 19782);
  // A day past the end of its month runs on into the next: February 2023 has 28 days, so the 31st
  // is March 3.
  EXPECT_EQ(DaysFromCivil(2023, 2, 31), DaysFromCivil(2023, 3, 3));
}

// Checked against the C library's own calendar over years 1601 to 9999.
TEST(DaysFromCivil, AgreesWithTimegm) {
  for (int year = 1601; year <= 9999; year += 1) {
    for (unsigned month = 1; month <= 12; ++month) {
      // Day 28 is the highest that exists in every month.
      for (unsigned day : {1u, 15u, 28u}) {
        struct tm tm = {};
        tm.tm_year = year - 1900;
        tm.tm_mon = static_cast<int>(month) - 1;
        tm.tm_mday = static_cast<int>(day);
        int64_t seconds = timegm(&tm);
        ASSERT_EQ(DaysFromCivil(year, month, day) * 86400, seconds) << year << "-" << month << "-" << day;
      }
    }
  }
}

TEST(CivilFromDays, InvertsDaysFromCivil) {
  EXPECT_EQ(CivilFromDays(0), 19700101u);
  EXPECT_EQ(CivilFromDays(-1), 19691231u);
  EXPECT_EQ(CivilFromDays(19782), 20240229u);
  for (int64_t day = DaysFromCivil(1601, 1, 1); day <= DaysFromCivil(9999, 12, 31); ++day) {
    uint32_t date = CivilFromDays(day);
    // Takes the packed date apart: 20240229 gives 2024, then 202402 % 100 = 2, then 29.
    ASSERT_EQ(DaysFromCivil(static_cast<int32_t>(date / 10000), date / 100 % 100, date % 100), day);
  }
}

}  // namespace
}  // namespace tarv
