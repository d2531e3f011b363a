#include "analysis/client_days.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/analysis/row_day_counts.h"

namespace tarv {
namespace {

using Request = test::DayRequest;
using test::CountDays;
using test::SealedDays;

// Counts a request as the scan does: the client's day moves before its
// totals grow.
void Add(FlatTable<ClientStats>& rows, RowDayTable& days, OpenClientDays& open, const Request& q) {
  const uint32_t day = static_cast<uint32_t>(q.day);
  ClientStats& c = rows.FindOrAdd(q.row, std::to_string(q.row));
  if (c.openDay != day) MoveClientDay(c, q.row, day, days, open);
  ++c.requests;
  c.clientErrors += q.statusClass == 4;
  c.serverErrors += q.statusClass == 5;
}

// Whatever the order of the lines, and whether the days are closed on the
// way (a merge) or read open (a part merged and kept), every client's days
// come out as its requests were counted, and closed days leave none open.
TEST(ClientDays, EveryOrderAndCloseGivesTheClientsDays) {
  std::mt19937_64 random(3);
  std::vector<Request> inOrder;
  for (int32_t day = 20000; day < 20005; ++day) {
    for (int i = 0; i < 20000; ++i) inOrder.push_back({random() % 3000 + 1, day, static_cast<uint32_t>(random() % 6)});
  }
  const struct {
    const char* name;
    void (*order)(std::vector<Request>&, std::mt19937_64&);
  } orders[] = {
      {"time order", [](std::vector<Request>&, std::mt19937_64&) {}},
      {"late lines at each turn of a day",
       [](std::vector<Request>& r, std::mt19937_64&) {
         for (size_t i = 20000; i < r.size(); i += 20000) {
           for (size_t j = 0; j < 300; ++j) std::swap(r[i - 300 + j], r[i + 2 * j]);
         }
       }},
      {"no order", [](std::vector<Request>& r, std::mt19937_64& random) { std::shuffle(r.begin(), r.end(), random); }},
  };
  for (const auto& order : orders) {
    for (bool closedHalfway : {false, true}) {
      SCOPED_TRACE(std::string(order.name) + (closedHalfway ? ", closed halfway" : ""));
      std::vector<Request> requests = inOrder;
      order.order(requests, random);
      FlatTable<ClientStats> rows;
      RowDayTable days;
      OpenClientDays open;
      const size_t half = requests.size() / 2;
      for (size_t i = 0; i < half; ++i) Add(rows, days, open, requests[i]);
      // Read open, the table and its days stay as they were.
      RowDayTable copy;
      copy.Merge(std::as_const(days));
      AddOpenClientDays(rows, open, copy);
      EXPECT_EQ(SealedDays(copy), CountDays({requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(half)}));
      if (closedHalfway) CloseClientDays(rows, open, days);
      for (size_t i = half; i < requests.size(); ++i) Add(rows, days, open, requests[i]);
      CloseClientDays(rows, open, days);
      EXPECT_EQ(SealedDays(days), CountDays(requests));
      for (const auto& entry : rows) EXPECT_EQ(entry.payload.openDay, kNoOpenDay);
    }
  }
}

}  // namespace
}  // namespace tarv
