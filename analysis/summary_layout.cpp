#include "analysis/summary_layout.h"

#include "core/civil.h"

namespace tarv::summary_layout {

bool IsSummaryDate(uint32_t date) {
  if (date < 19700101 || date > 99991231) return false;
  uint32_t month = date / 100 % 100;
  uint32_t day = date % 100;
  if (month < 1 || month > 12 || day < 1) return false;
  // A day past its month's end would run into the next month.
  return CivilFromDays(DaysFromCivil(static_cast<int32_t>(date / 10000), month, day)) == date;
}

}  // namespace tarv::summary_layout
