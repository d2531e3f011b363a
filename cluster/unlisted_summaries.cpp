/*
 * Deletes a machine's stored summaries that its agent no longer lists. The list is turned into
 * store paths with ClusterSummaryPath, and the files found under the machine's folder are compared
 * with them as exact strings.
 */
#include <algorithm>
#include <limits>
#include <set>

#include "agent/store.h"
#include "cluster/cluster_state.h"
#include "cluster/ingest.h"
#include "core/files.h"
#include "platform/clock.h"
#include "platform/files/files.h"

namespace tarv::net {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// More days than any clock reaches back: the number is the agent's word.
constexpr int64_t kMostDays = 1000000;

}  // namespace

uint64_t DropUnlistedSummaries(const std::string& machine, const JsonValue& summaries, int64_t keepDays) {
  const std::string store = ClusterStore();
  // Anything but an array drops nothing, whereas an empty array leaves all files in the window
  // unlisted.
  if (store.empty() || machine.empty() || summaries.kind != JsonKind::Array) return 0;
  std::set<std::string> listed;
  for (const JsonValue& element : summaries.items) {
    const std::string file = JsonValue::StringOr(element.Find("file"));
    if (!file.empty()) listed.insert(ClusterSummaryPath(machine, JsonValue::StringOr(element.Find("site")), file));
  }
  // Files older than this stay: 30 days give now minus 2592000 seconds. Below 1 no file is too
  // old, so age spares none.
  const int64_t cutoff = keepDays < 1 ? std::numeric_limits<int64_t>::min()
                                      : platform::NowUnix() - std::min(keepDays, kMostDays) * kSecondsPerDay;
  uint64_t dropped = 0;
  for (const StoredSummary& stored : ListStoreFiles(store + "/" + SafeNamePart(machine), 1)) {
    if (listed.count(stored.path) != 0 || stored.modified < cutoff) continue;
    if (platform::RemoveFile(stored.path)) ++dropped;
  }
  return dropped;
}

}  // namespace tarv::net
