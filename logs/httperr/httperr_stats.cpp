// Merging HttpErrStats, and the summary layout of its table payloads.

#include <algorithm>

#include "core/saturating.h"
#include "logs/httperr/httperr.h"

namespace tarv {
// Appends 24 bytes: 8 for the count, 4 for each minute, 2 for the status and 6 of zero filler.
// ReadPayload has to take the fields in the same order and widths.
void WritePayload(std::string& out, const HttpErrReasonStats& payload) {
  AppendU64(out, payload.count);
  AppendU32(out, payload.firstMinute);
  AppendU32(out, payload.lastMinute);
  AppendU16(out, payload.status);
  AppendLittleEndian(out, 0, 6);
}

void ReadPayload(ByteReader& reader, HttpErrReasonStats& payload) {
  payload.count = reader.U64();
  payload.firstMinute = reader.U32();
  payload.lastMinute = reader.U32();
  payload.status = reader.U16();
  // Steps over the filler, so that the reader stands at the start of whatever follows this
  // payload.
  reader.Bytes(6);
}

// Counts add up and the minute range widens to cover both sides: 10 to 20 merged with 5 to 15
// gives 5 to 20.
void MergePayload(HttpErrReasonStats& target, const HttpErrReasonStats& incoming) {
  target.count += incoming.count;
  target.firstMinute = std::min(target.firstMinute, incoming.firstMinute);
  target.lastMinute = std::max(target.lastMinute, incoming.lastMinute);
  // Zero means no status yet, and the first other value stays: 0 merged with 503 becomes 503, but
  // 400 merged with 503 remains 400.
  if (target.status == 0) target.status = incoming.status;
}

void WritePayload(std::string& out, const HttpErrQueueStats& payload) {
  for (uint64_t count : payload.byCategory) AppendU64(out, count);
  AppendU32(out, payload.firstMinute);
  AppendU32(out, payload.lastMinute);
}

// The category counts have no length in front of them, so writer and reader must agree on
// kHttpErrCategoryCount.
void ReadPayload(ByteReader& reader, HttpErrQueueStats& payload) {
  for (uint64_t& count : payload.byCategory) count = reader.U64();
  payload.firstMinute = reader.U32();
  payload.lastMinute = reader.U32();
}

void MergePayload(HttpErrQueueStats& target, const HttpErrQueueStats& incoming) {
  for (int c = 0; c < kHttpErrCategoryCount; ++c) target.byCategory[c] += incoming.byCategory[c];
  target.firstMinute = std::min(target.firstMinute, incoming.firstMinute);
  target.lastMinute = std::max(target.lastMinute, incoming.lastMinute);
}

void MergeHttpErrStats(HttpErrStats& into, const HttpErrStats& from) {
  AddCapped(into.lines, from.lines);
  AddCapped(into.badLines, from.badLines);
  AddCapped(into.files, from.files);
  AddCapped(into.bytes, from.bytes);
  for (int c = 0; c < kHttpErrCategoryCount; ++c) AddCapped(into.byCategory[c], from.byCategory[c]);
  AddCapped(into.outsideWindow, from.outsideWindow);
  for (int c = 0; c < kHttpErrCategoryCount; ++c) AddCapped(into.cutByCategory[c], from.cutByCategory[c]);
  AddCapped(into.farDayLines, from.farDayLines);

  MergeTable(into.reasons, from.reasons);
  MergeTable(into.queues, from.queues);
  MergeTable(into.parseClients, from.parseClients);
  MergeTable(into.parseUrls, from.parseUrls);

  for (const HttpErrDay& day : from.days) {
    // Days are matched by date. Find gives days.size() for a date not yet present, and that day is
    // then copied whole to the end, so days are not kept sorted here.
    const size_t same = into.dayPositions.Find(into.days, day.date);
    if (same == into.days.size()) {
      into.days.push_back(day);
      continue;
    }
    std::vector<uint32_t>& counts = into.days[same].counts;
    // The two vectors may differ in length; stopping at the shorter one keeps both indexes in
    // range.
    size_t n = std::min(counts.size(), day.counts.size());
    for (size_t i = 0; i < n; ++i) counts[i] += day.counts[i];
  }
}

}  // namespace tarv
