#pragma once

// The rollover scheme that a log file's name reveals: IIS's ex/u_ex names
// (monthly, daily, hourly, by size), logrotate's numbered files and the dated
// names of Apache, nginx and ASP.NET Core.

#include <cstdint>
#include <string_view>

namespace tarv {

struct LogNaming {
  // "u_exYYMMDD", "name.log.N"... or "other".
  const char* pattern = "other";
  // "hourly", "daily", "weekly", "monthly", "size", "logrotate" or "unknown".
  const char* rollover = "unknown";
  // "utf8", "ansi" or "unknown".
  const char* encoding = "unknown";
  // The number of date digits in the name; 0 when none.
  uint32_t dateDigits = 0;
};

// Looks at the first 260 bytes of the file name, ignoring ASCII case, with
// '+' read as a blank. Never allocates.
LogNaming DetectLogNaming(std::string_view fileName);

// The naming once the days that the file itself covers are known. IIS names
// daily and weekly logs alike with six digits (yymmdd and yymmww), so a
// six-digit file whose own lines cover three or more days is a weekly log.
// `fileDays` counts the calendar days from the file's first line to its last:
// the days of one file, never those of a whole folder, since a folder of daily
// logs covers as many days as it has files.
LogNaming WithFileSpan(LogNaming naming, uint32_t fileDays);

}  // namespace tarv
