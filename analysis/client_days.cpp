#include "analysis/client_days.h"

#include <string_view>

namespace tarv {
namespace {

// What the row's totals gained since what went to its days; a client that
// shares its hash with another has days no reader tells apart, and gains
// nothing below zero.
DayCount OpenDayOf(const ClientStats& row, const ClientDaysSoFar& sofar) {
  auto gain = [](uint64_t total, uint64_t before) { return total > before ? total - before : 0; };
  return DayCount{static_cast<int32_t>(row.openDay), gain(row.requests, sofar.requests),
                  gain(row.clientErrors, sofar.clientErrors), gain(row.serverErrors, sofar.serverErrors)};
}

}  // namespace

void MoveClientDay(ClientStats& row, uint64_t hash, uint32_t day, RowDayTable& days, OpenClientDays& open) {
  // A new row has nothing to keep: its first day opens with all its requests.
  if (row.openDay != kNoOpenDay || row.requests != 0) {
    ClientDaysSoFar& sofar = open.sofar.FindOrAddByHash(hash, [] { return std::string_view(); });
    if (row.openDay != kNoOpenDay) days.Add(hash, OpenDayOf(row, sofar));
    sofar = ClientDaysSoFar{row.requests, row.clientErrors, row.serverErrors};
  }
  row.openDay = day;
  open.any = true;
}

void AddOpenClientDays(const FlatTable<ClientStats>& rows, const OpenClientDays& open, RowDayTable& days) {
  if (!open.any) return;
  static const ClientDaysSoFar kNone;
  for (const auto& entry : rows) {
    if (entry.payload.openDay == kNoOpenDay) continue;
    const ClientDaysSoFar* sofar = open.sofar.Find(entry.hash, {});
    days.Add(entry.hash, OpenDayOf(entry.payload, sofar != nullptr ? *sofar : kNone));
  }
}

void CloseClientDays(FlatTable<ClientStats>& rows, OpenClientDays& open, RowDayTable& days) {
  if (!open.any) return;
  AddOpenClientDays(rows, open, days);
  for (auto entry : rows) entry.payload.openDay = kNoOpenDay;
  open = OpenClientDays();
}

}  // namespace tarv
