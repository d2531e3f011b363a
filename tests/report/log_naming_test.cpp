#include "report/log_naming.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv {
namespace {

struct NamingCase {
  std::string name;
  std::string pattern;
  std::string rollover;
  std::string encoding;
  uint32_t dateDigits;
};

TEST(DetectLogNaming, NamesOfRealLogFiles) {
  const NamingCase cases[] = {
      // IIS and HTTP.sys.
      {"u_ex26013114.log", "u_exYYMMDDHH", "hourly", "utf8", 8},
      {"u_ex260131.log", "u_exYYMMDD", "daily", "utf8", 6},
      {"U_EX260131.LOG", "u_exYYMMDD", "daily", "utf8", 6},
      {"ex260131.log", "exYYMMDD", "daily", "ansi", 6},
      {"u_ex2601.log", "u_exYYMM", "monthly", "utf8", 4},
      {"ex2601.log", "exYYMM", "monthly", "ansi", 4},
      {"u_extend12.log", "u_extendN", "size", "utf8", 0},
      {"extend1.log", "extendN", "size", "ansi", 0},
      {"u_ex260131.log.gz", "u_exYYMMDD", "daily", "utf8", 6},
      {"ex123.log", "other", "unknown", "unknown", 3},
      {"u_ex.log", "other", "unknown", "unknown", 0},
      {"httperr1.log", "other", "unknown", "unknown", 0},
      // logrotate and dateext copies of Apache and nginx logs.
      {"access.log", "other", "unknown", "unknown", 0},
      {"access.log.1", "name.log.N", "logrotate", "unknown", 0},
      {"access.log.3.gz", "name.log.N", "logrotate", "unknown", 0},
      {"error.log.12", "name.log.N", "logrotate", "unknown", 0},
      {"access_log.1", "other", "unknown", "unknown", 0},
      {"access.log-20260131", "name-YYYYMMDD", "daily", "unknown", 8},
      {"access.log-20260131.gz", "name-YYYYMMDD", "daily", "unknown", 8},
      {"ssl_access_log-20260131", "name-YYYYMMDD", "daily", "unknown", 8},
      {"access_log-2026013", "other", "unknown", "unknown", 0},
      {"access.log-120260131", "other", "unknown", "unknown", 0},
      {"access.log.20260131", "name.log.N", "logrotate", "unknown", 0},
      // ASP.NET Core's W3C logger.
      {"app20260131.0001.txt", "nameYYYYMMDD.NNNN", "daily", "utf8", 8},
      {"20260131.0001.txt", "nameYYYYMMDD.NNNN", "daily", "utf8", 8},
      {"w3clog20260131.0000.txt.gz", "other", "unknown", "unknown", 0},
      {"app2026013.0001.txt", "other", "unknown", "unknown", 0},
      {"", "other", "unknown", "unknown", 0},
  };
  for (const NamingCase& c : cases) {
    LogNaming naming = DetectLogNaming(c.name);
    EXPECT_STREQ(naming.pattern, c.pattern.c_str()) << c.name;
    EXPECT_STREQ(naming.rollover, c.rollover.c_str()) << c.name;
    EXPECT_STREQ(naming.encoding, c.encoding.c_str()) << c.name;
    EXPECT_EQ(naming.dateDigits, c.dateDigits) << c.name;
  }
}

TEST(DetectLogNaming, LooksAtTheFirst260BytesOnly) {
  EXPECT_STREQ(DetectLogNaming(std::string(254, 'a') + ".log.1").pattern, "name.log.N");  // 260 bytes
  EXPECT_STREQ(DetectLogNaming(std::string(256, 'a') + ".log.1").pattern, "other");       // cut to ".log"
}

TEST(WithFileSpan, OnlyASixDigitFileThatCoversThreeDaysIsWeekly) {
  // A weekly IIS log: one file, seven days of lines.
  EXPECT_STREQ(WithFileSpan(DetectLogNaming("u_ex260105.log"), 7).rollover, "weekly");
  EXPECT_STREQ(WithFileSpan(DetectLogNaming("u_ex260105.log"), 3).rollover, "weekly");
  // A daily log whose lines cross midnight UTC covers two days.
  EXPECT_STREQ(WithFileSpan(DetectLogNaming("u_ex260105.log"), 2).rollover, "daily");
  // A folder of thirty daily logs: each file covers its own day, however many
  // days the report spans.
  EXPECT_STREQ(WithFileSpan(DetectLogNaming("u_ex260101.log"), 1).rollover, "daily");
  // Names with other digit counts keep their rollover.
  EXPECT_STREQ(WithFileSpan(DetectLogNaming("u_ex2601.log"), 31).rollover, "monthly");
  EXPECT_STREQ(WithFileSpan(DetectLogNaming("access.log-20260131"), 5).rollover, "daily");
  LogNaming weekly = WithFileSpan(DetectLogNaming("ex260105.log"), 7);
  EXPECT_STREQ(weekly.pattern, "exYYMMDD");
  EXPECT_STREQ(weekly.encoding, "ansi");
  EXPECT_EQ(weekly.dateDigits, 6u);
}

}  // namespace
}  // namespace tarv
