/*
 * Checks that a 28-character bracketed local timestamp becomes a UTC date packed as yyyymmdd plus
 * the second of that day, and that a malformed one is refused. One table pairs texts with exact
 * results; the other holds texts that each break the form or a range. Both tests call the decoder
 * directly, with no log line around the text.
 */
#include "logs/formats/time_local.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv {
namespace {

// 13:55:36 at -0700 is 20:55:36 UTC, hence 20 * 3600 + 55 * 60 + 36 = 75336. The offset can move
// the day, month or year either way. 31 February rolls on to 3 March, and second 60 becomes 86399,
// the day's last.
TEST(DecodeTimeLocal, ConvertsToUtc) {
  const struct {
    const char* text;
    uint32_t date;
    uint32_t seconds;
  } cases[] = {
      {"[10/Oct/2000:13:55:36 -0700]", 20001010, 75336},
      {"[01/Jan/2024:00:30:00 +0100]", 20231231, 84600},
      {"[31/Dec/2023:23:30:00 -0100]", 20240101, 1800},
      {"[14/Dec/2026:11:34:09 +0530]", 20261214, 6 * 3600 + 4 * 60 + 9},
      {"[29/Feb/2024:12:00:00 +0000]", 20240229, 43200},
      {"[31/Feb/2023:00:00:00 +0000]", 20230303, 0},
      {"[30/Jun/2015:23:59:60 +0000]", 20150630, 86399},
      {"[01/Jan/1970:00:00:00 +2359]", 19691231, 60},
      {"[01/Jan/0000:00:00:00 -0100]", 101, 3600},
      {"[31/Dec/9999:23:59:59 -2359]", 100000101, 86339},
  };
  for (const auto& c : cases) {
    uint32_t date = 0, seconds = 0;
    ASSERT_EQ(std::string(c.text).size(), 28u);
    ASSERT_TRUE(DecodeTimeLocal(c.text, date, seconds)) << c.text;
    EXPECT_EQ(date, c.date) << c.text;
    EXPECT_EQ(seconds, c.seconds) << c.text;
  }
}

TEST(DecodeTimeLocal, RejectsMalformedTexts) {
  const char* cases[] = {
      "[10/oct/2000:13:55:36 -0700]",  // months are case-sensitive
      "[10/OCT/2000:13:55:36 -0700]",  //
      "[10/Okt/2000:13:55:36 -0700]",  //
      "(10/Oct/2000:13:55:36 -0700]",  //
      "[10/Oct/2000 13:55:36 -0700]",  //
      "[10-Oct/2000:13:55:36 -0700]",  //
      "[10/Oct/2000:13:55:36 -0700)",  //
      "[10/Oct/2000:13:55:36+-0700]",  //
      "[10/Oct/2000:13:55:36 *0700]",  //
      "[1a/Oct/2000:13:55:36 -0700]",  //
      "[10/Oct/20x0:13:55:36 -0700]",  //
      "[10/Oct/2000:13:55:36 -07a0]",  //
      "[00/Oct/2000:13:55:36 -0700]",  // day 0
      "[32/Oct/2000:13:55:36 -0700]",  //
      "[10/Oct/2000:24:00:00 -0700]",  //
      "[10/Oct/2000:13:60:00 -0700]",  //
      "[10/Oct/2000:13:55:61 -0700]",  //
      "[10/Oct/2000:13:55:36 -2400]",  //
      "[10/Oct/2000:13:55:36 -0760]",  //
      "[01/Jan/0000:00:30:00 +0100]",  // UTC falls in year -1
      "[ 1/Oct/2000:13:55:36 -0700]",  //
  };
  for (const char* text : cases) {
    // Both start at values no decode put there, so a refused text must leave them untouched.
    uint32_t date = 7, seconds = 9;
    EXPECT_FALSE(DecodeTimeLocal(text, date, seconds)) << text;
    EXPECT_EQ(date, 7u);
    EXPECT_EQ(seconds, 9u);
  }
}

}  // namespace
}  // namespace tarv
