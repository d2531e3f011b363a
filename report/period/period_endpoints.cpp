/*
 * Finds the endpoints that one period has and the other lacks, and writes them as a list. New and
 * unused endpoints are the same computation with the two tables swapped. The count and the ranked
 * list each apply the same condition in their own code, so a change to one must be made in the
 * other or the two will disagree.
 */
#include "core/hash.h"
#include "logs/requests/recognition.h"
#include "report/analysis_records.h"
#include "report/period/period_steps.h"

namespace tarv {
namespace {

// Applies only to the period that has the endpoint. In the other period a single entry in the
// table is enough to make it neither new nor unused.
constexpr uint64_t kMinEndpointRequests = 10;

void WriteFlags(JsonWriter& w, uint32_t pathClass) {
  // The order here is the order of the words in the output; a path with several bits set gets
  // several words.
  static constexpr struct {
    uint32_t bit;
    const char* word;
  } kFlags[] = {{kPathStatic, "static"},
                {kPathSensitive, "sensitive"},
                {kPathAdmin, "admin"},
                {kPathLogin, "login"},
                {kPathDownload, "download"}};
  w.Key("flags").BeginArray(true);
  for (const auto& flag : kFlags) {
    if (pathClass & flag.bit) w.String(flag.word);
  }
  w.EndArray();
}

}  // namespace

uint64_t CountEndpointsMissingFrom(const FlatTable<EndpointStats>& endpoints,
                                   const FlatTable<EndpointStats>& other) {
  uint64_t count = 0;
  for (const auto& entry : endpoints) {
    // The cheap comparison comes first, so rarely requested endpoints cost no lookup in the other
    // table.
    if (entry.payload.requests >= kMinEndpointRequests &&
        FindEndpoint(other, entry.hash, entry.key) == nullptr) {
      ++count;
    }
  }
  return count;
}

std::vector<RankedItem<EndpointStats>> TopEndpointsMissingFrom(const FlatTable<EndpointStats>& endpoints,
                                                               uint64_t n,
                                                               const FlatTable<EndpointStats>& other) {
  return TopN(
      endpoints, n,
      [&other](std::string_view key, const EndpointStats& e) {
        // The filter receives only the key, so the hash is computed again; it has to be the same
        // function that filled the table, or endpoints present in both would seem missing.
        return e.requests >= kMinEndpointRequests && FindEndpoint(other, HashBytes(key), key) == nullptr;
      },
      [](std::string_view, const EndpointStats& e) { return e.requests; });
}

void WriteEndpointChanges(ReportContext& ctx, const char* id, bool newer) {
  const FlatTable<EndpointStats>& current = ctx.analysis->endpoints;
  const FlatTable<EndpointStats>& previous = ctx.input->previousAnalysis->endpoints;
  // `own` is the table whose endpoints are listed, `other` the one they must be absent from.
  const FlatTable<EndpointStats>& own = newer ? current : previous;
  const FlatTable<EndpointStats>& other = newer ? previous : current;

  JsonWriter& w = ctx.writer;
  BeginAnalysis(ctx, id, {}, "ok");
  w.Key("minRequests").UInt64(kMinEndpointRequests);
  // Counts every match, while the items below stop at the report's limit: with 40 matches and a
  // limit of 10, the count still says 40.
  w.Key("count").UInt64(CountEndpointsMissingFrom(own, other));
  w.Key("items").BeginArray(false);
  for (const auto& item : TopEndpointsMissingFrom(own, TopLimit(ctx), other)) {
    w.BeginObject(true).Key("url").String(item.name);
    w.Key(newer ? "requests" : "beforeRequests").UInt64(item.payload->requests);
    // The payload comes from `own`, so a new endpoint shows when it first appeared in the current
    // period and an unused one when it was last requested in the previous period.
    if (newer) {
      WriteMinuteTime(ctx, "firstSeen", item.payload->firstMinute);
    } else {
      WriteMinuteTime(ctx, "lastSeen", item.payload->lastMinute);
    }
    WriteFlags(w, item.payload->pathClass);
    w.EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv
