/*
 * Groups the cluster store's summaries by site, for a JSON report and for lookups of a site's
 * machines and folders. The three queries start from ReadableSummaries, which lists the store
 * afresh and leaves out entries with an error, so two calls in a row may see different contents.
 * Sites are matched ignoring ASCII case, while AddOnce compares exactly.
 */
#include "cluster/sites.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "agent/store.h"
#include "cluster/cluster.h"
#include "cluster/cluster_state.h"
#include "core/json_writer.h"
#include "core/text.h"

namespace tarv::net {
namespace {

// Summaries lie at store/machine/site/file, so two folder levels lead to them.
constexpr int kStoreDepth = 2;

struct ClusterSite {
  std::string name;
  std::vector<std::string> machines;
  uint64_t summaries = 0;
  uint64_t bytes = 0;
  uint64_t lines = 0;
  // The newest modified time among the site's summaries, in Unix seconds.
  int64_t readUpTo = 0;
};

// The readable summaries of the store; the store is copied under the cluster
// mutex and listed without it.
std::vector<StoredSummary> ReadableSummaries() {
  const std::string store = ClusterStore();
  if (store.empty()) return {};
  std::vector<StoredSummary> list = ListStore(store, kStoreDepth);
  std::erase_if(list, [](const StoredSummary& entry) { return !entry.error.empty(); });
  return list;
}

// Keeps the order of first appearance, which a sorted set would lose.
void AddOnce(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

std::string ClusterSitesJson() {
  std::vector<ClusterSite> sites;
  for (const StoredSummary& entry : ReadableSummaries()) {
    auto site = std::find_if(sites.begin(), sites.end(), [&](const ClusterSite& s) {
      return EqualsIgnoringAsciiCase(s.name, entry.site);
    });
    if (site == sites.end()) {
      sites.push_back({entry.site, {}, 0, 0, 0, 0});
      // push_back may move the elements, so the iterator is taken anew.
      site = sites.end() - 1;
    }
    AddOnce(site->machines, entry.machine);
    ++site->summaries;
    site->bytes += entry.bytes;
    site->lines += entry.lines;
    site->readUpTo = std::max(site->readUpTo, entry.modified);
  }
  JsonWriter w;
  w.BeginObject(false);
  w.Key("sites").BeginArray(false);
  for (const ClusterSite& site : sites) {
    w.BeginObject(true);
    w.KeyString("name", site.name);
    w.Key("machineCount").UInt64(site.machines.size());
    w.Key("machines").BeginArray(true);
    for (const std::string& machine : site.machines) w.String(machine);
    w.EndArray();
    w.Key("summaries").UInt64(site.summaries);
    w.Key("bytes").UInt64(site.bytes);
    w.Key("lines").UInt64(site.lines);
    w.KeyString("readUpTo", FormatUtcIso(site.readUpTo));
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.TakeText();
}

std::vector<std::string> MachinesOfSite(const std::string& site) {
  std::vector<std::string> machines;
  for (const StoredSummary& entry : ReadableSummaries()) {
    if (EqualsIgnoringAsciiCase(entry.site, site)) AddOnce(machines, entry.machine);
  }
  return machines;
}

std::vector<std::string> StoreSummariesOfSite(const std::string& site, const std::string& machine) {
  std::vector<std::string> folders;
  for (const StoredSummary& entry : ReadableSummaries()) {
    if (!EqualsIgnoringAsciiCase(entry.site, site)) continue;
    // An empty machine stands for all machines of the site.
    if (!machine.empty() && !EqualsIgnoringAsciiCase(entry.machine, machine)) continue;
    // The folder that holds the summary: "/s/PC1/Web/a.tarvsum" gives "/s/PC1/Web", once however
    // many summaries lie in it.
    AddOnce(folders, entry.path.substr(0, entry.path.rfind('/')));
  }
  return folders;
}

}  // namespace tarv::net
