/*
 * Finds errors that the current period has and the previous one lacked, and writes them as the
 * newErrors analysis. Two separate lists feed it: status combinations absent from the previous
 * period's table, and endpoints that had no server errors before. Both need kMinNewErrors
 * occurrences in the current period and are cut to TopLimit rows. WriteNewErrors reads
 * previousAnalysis without testing it, so it must be set before the call.
 */
#include <algorithm>

#include "core/hash.h"
#include "report/analysis_records.h"
#include "report/period/period_steps.h"

namespace tarv {
namespace {

constexpr uint64_t kMinNewErrors = 5;

// A part of a status key that stores its code plus one (0: absent), as a
// signed code or null.
void WriteCodePart(JsonWriter& w, const char* key, uint64_t part) {
  w.Key(key);
  if (part == 0) {
    w.Null();
  } else {
    // The cast comes before the subtraction so that the result is signed: a stored 1 is written as
    // code 0, a stored 6 as 5.
    w.Int64(static_cast<int64_t>(part) - 1);
  }
}

void WriteStatusCodes(ReportContext& ctx, const std::vector<CountPair>& combos) {
  JsonWriter& w = ctx.writer;
  w.Key("statusCodes").BeginArray(false);
  const size_t shown = static_cast<size_t>(std::min<uint64_t>(combos.size(), TopLimit(ctx)));
  for (size_t i = 0; i < shown; ++i) {
    const uint64_t key = combos[i].key;
    // The status sits from bit 48 up, the sub-status part in bits 32 to 47 and the win32 part in
    // the low 32 bits. Status 404 with parts 1 and 3 is written as 404, 0 and 2.
    w.BeginObject(true).Key("status").Int64(static_cast<int64_t>(key >> 48));
    WriteCodePart(w, "subStatus", key >> 32 & 0xFFFF);
    WriteCodePart(w, "win32", key & 0xFFFFFFFF);
    w.Key("requests").UInt64(combos[i].count).EndObject();
  }
  w.EndArray();
}

void WriteUrls(ReportContext& ctx) {
  JsonWriter& w = ctx.writer;
  w.Key("urls").BeginArray(false);
  for (const auto& item :
       TopNewErrorUrls(ctx.analysis->endpoints, TopLimit(ctx), *ctx.input->previousAnalysis)) {
    w.BeginObject(true).Key("url").String(item.name);
    w.Key("errors5xx").UInt64(item.payload->classes[5]).Key("requests").UInt64(item.payload->requests);
    WriteMinuteTime(ctx, "urlFirstSeen", item.payload->firstMinute);
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

std::vector<CountPair> CollectNewStatusCombos(const Analysis& current, const Analysis& previous) {
  std::vector<CountPair> combos;
  for (const auto& entry : current.statusCombos) {
    const uint64_t key = StatusKeyOf(entry.key);
    if ((key >> 48) < 400 || entry.payload.requests < kMinNewErrors) continue;
    // One request with this combination in the previous period is enough to leave it out; the
    // minimum count applies to the current period alone.
    if (previous.statusCombos.Find(entry.hash, entry.key) != nullptr) continue;
    combos.push_back(CountPair{key, entry.payload.requests});
  }
  std::sort(combos.begin(), combos.end(), CountPairLess);
  return combos;
}

std::vector<RankedItem<EndpointStats>> TopNewErrorUrls(const FlatTable<EndpointStats>& endpoints, uint64_t n,
                                                       const Analysis& previous) {
  return TopN(
      endpoints, n,
      [&previous](std::string_view key, const EndpointStats& e) {
        if (e.classes[5] < kMinNewErrors) return false;
        // The predicate receives only the key, so its hash is computed here for the lookup in the
        // other period's table.
        const EndpointStats* before = FindEndpoint(previous.endpoints, HashBytes(key), key);
        // An endpoint that was requested before without a 5xx answer counts as new, just like one
        // that did not exist.
        return before == nullptr || before->classes[5] == 0;
      },
      [](std::string_view, const EndpointStats& e) { return e.classes[5]; });
}

void WriteNewErrors(ReportContext& ctx) {
  BeginAnalysis(ctx, "newErrors", {}, "ok");
  WriteStatusCodes(ctx, CollectNewStatusCombos(*ctx.analysis, *ctx.input->previousAnalysis));
  WriteUrls(ctx);
  ctx.writer.EndObject();
}

}  // namespace tarv
