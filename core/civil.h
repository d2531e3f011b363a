#pragma once

#include <cstdint>

namespace tarv {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (negative
// before 1970). Not validated: a day past its month's end runs into the next.
constexpr int64_t DaysFromCivil(int32_t year, uint32_t month, uint32_t day) {
  int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = month > 2 ? static_cast<int64_t>(month) - 3 : static_cast<int64_t>(month) + 9;
  int64_t doy = (153 * mp + 2) / 5 + static_cast<int64_t>(day) - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Days from 1970-01-01 to a date given as yyyymmdd.
constexpr int64_t DaysFromDate(uint32_t date) {
  return DaysFromCivil(static_cast<int32_t>(date / 10000), date / 100 % 100, date % 100);
}

// The date of a day number (days since 1970-01-01) as yyyymmdd: the inverse of
// DaysFromCivil.
constexpr uint32_t CivilFromDays(int64_t days) {
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  return static_cast<uint32_t>(y * 10000 + m * 100 + d);
}

}  // namespace tarv
