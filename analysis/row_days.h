#pragma once

// The rows that keep their days (clients, user agents, status codes) and a
// row's day when the row lies wholly on it: its requests and errors. A
// summary whose rows of a table all lie wholly on one day (the log of a day)
// writes that day once for the table and no row's days.

#include <cstdint>
#include <type_traits>

#include "analysis/day_counts.h"
#include "analysis/payloads.h"

namespace tarv {

template <typename Payload>
inline constexpr bool kKeepsDays = std::is_same_v<Payload, ClientStats> || std::is_same_v<Payload, UserAgentStats> ||
                                   std::is_same_v<Payload, StatusComboStats>;

template <typename Payload>
DayCount WholeRowDay(const Payload& row, int32_t day) {
  DayCount c{day, row.requests};
  if constexpr (requires { row.clientErrors; }) {
    c.clientErrors = row.clientErrors;
    c.serverErrors = row.serverErrors;
  }
  return c;
}

}  // namespace tarv
