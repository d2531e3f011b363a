/*
 * Decodes a fixed-width access-log timestamp by byte position. Shape, month name, digits and
 * ranges are tested before the arithmetic; the local time less its zone then gives a count of
 * seconds that is split into UTC day and second.
 */
#include "logs/formats/time_local.h"

#include <algorithm>
#include <cstring>

#include "core/civil.h"

namespace tarv {
namespace {

constexpr const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of two digits at t; both already known to be digits.
int Two(const char* t) { return (t[0] - '0') * 10 + (t[1] - '0'); }

}  // namespace

bool DecodeTimeLocal(const char* t, uint32_t& date, uint32_t& seconds) {
  if (t[0] != '[' || t[3] != '/' || t[7] != '/' || t[12] != ':' || t[15] != ':' || t[18] != ':' ||
      t[21] != ' ' || t[27] != ']') {
    return false;
  }
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    if (std::memcmp(t + 4, kMonths[m], 3) == 0) {
      month = m + 1;
      break;
    }
  }
  if (month == 0) return false;
  for (int i : {1, 2, 8, 9, 10, 11, 13, 14, 16, 17, 19, 20, 23, 24, 25, 26}) {
    if (!IsDigit(t[i])) return false;
  }
  if (t[22] != '+' && t[22] != '-') return false;
  int day = Two(t + 1);
  int year = Two(t + 8) * 100 + Two(t + 10);
  int hour = Two(t + 13);
  int minute = Two(t + 16);
  int second = Two(t + 19);
  int zoneHours = Two(t + 23);
  int zoneMinutes = Two(t + 25);
  // Second 60, a leap second, passes here and is counted as 59 below.
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || zoneHours > 23 || zoneMinutes > 59) {
    return false;
  }
  // A west zone is negative, so subtracting it adds: 13:55:36 -0700 is 50136 + 25200 = 75336, or
  // 20:55:36 UTC.
  int64_t zone = (zoneHours * 60 + zoneMinutes) * 60;
  if (t[22] == '-') zone = -zone;
  int64_t total = DaysFromCivil(year, static_cast<uint32_t>(month), static_cast<uint32_t>(day)) * 86400 +
                  hour * 3600 + minute * 60 + std::min(second, 59) - zone;
  // Rounds down for negative totals as well: -1 gives day -1 with 86399 seconds left, where plain
  // division would give day 0 and a negative second.
  int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  // An east zone on 1 January of year 0 lands in year -1.
  if (days < DaysFromCivil(0, 1, 1)) return false;
  seconds = static_cast<uint32_t>(total - days * 86400);
  date = CivilFromDays(days);
  return true;
}

}  // namespace tarv
