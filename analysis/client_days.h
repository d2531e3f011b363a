#pragma once

// A client's requests and errors go to the table of its days a day at a time
// rather than line by line: lines of one client mostly follow one another on
// one day, and a lookup in that table per line costs a cache miss the client's
// own row, just found, does not. While a client's lines stay on its open day
// only its totals grow; when one comes on another day, what the totals gained
// since the last move goes to the table as the open day's, and the new day
// opens. What went to the table so far is kept per client beside it.

#include <cstdint>

#include "analysis/payloads.h"
#include "analysis/row_day_table.h"
#include "core/flat_table.h"

namespace tarv {

// A client's totals as far as they are in its table of days.
struct ClientDaysSoFar {
  uint64_t requests = 0;
  uint32_t clientErrors = 0;
  uint32_t serverErrors = 0;
};

// What of the clients' requests is not yet in their table of days.
struct OpenClientDays {
  // By the clients' hashes; a client counted only on its open day has none.
  FlatTable<ClientDaysSoFar> sofar;
  bool any = false;  // a row may have an open day
};

// Opens the day for the client's request about to be counted in row (of the
// given hash): its open day, if any, goes to days first.
void MoveClientDay(ClientStats& row, uint64_t hash, uint32_t day, RowDayTable& days, OpenClientDays& open);

// Adds the open days of the rows to days, changing neither (a part being
// merged that its caller keeps).
void AddOpenClientDays(const FlatTable<ClientStats>& rows, const OpenClientDays& open, RowDayTable& days);

// Adds the open days of the rows to days and closes them: every row's
// requests are in days, none open.
void CloseClientDays(FlatTable<ClientStats>& rows, OpenClientDays& open, RowDayTable& days);

}  // namespace tarv
