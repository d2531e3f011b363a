#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "core/hash.h"
#include "report/prepare/prepare_steps.h"

namespace tarv {
namespace {

struct NodeRow {
  std::string_view key;
  const GroupStats* stats;
  uint64_t hash;
  size_t parent;  // union-find: the row's machine is the root of its parents
  bool loopback;  // a loopback address names no machine of its own
};

size_t Root(std::vector<NodeRow>& rows, size_t i) {
  size_t root = i;
  while (rows[root].parent != root) root = rows[root].parent;
  // Path compression: every row on the way points at the root.
  while (rows[i].parent != root) {
    size_t next = rows[i].parent;
    rows[i].parent = root;
    i = next;
  }
  return root;
}

void Join(std::vector<NodeRow>& rows, size_t a, size_t b) {
  size_t ra = Root(rows, a), rb = Root(rows, b);
  if (ra != rb) rows[rb].parent = ra;
}

// The machine a loopback row belongs to: the one machine of the other keys
// its files logged. None when those files name no other key or keys of
// several machines (the requests cannot be told apart then).
size_t LoopbackMachine(const Analysis& a, std::vector<NodeRow>& rows, size_t loopback,
                       const std::unordered_map<uint64_t, size_t, KeyedHashOfHash>& byHash) {
  size_t machine = rows.size();
  for (const std::vector<uint64_t>& fileNodes : a.fileNodes) {
    if (std::find(fileNodes.begin(), fileNodes.end(), rows[loopback].hash) == fileNodes.end()) continue;
    for (uint64_t hash : fileNodes) {
      auto it = byHash.find(hash);
      if (it == byHash.end() || rows[it->second].loopback) continue;
      const size_t root = Root(rows, it->second);
      if (machine == rows.size()) {
        machine = root;
      } else if (machine != root) {
        return rows.size();
      }
    }
  }
  return machine;
}

// Without computer names the node keys are server addresses: one machine can
// log several of them. Keys a file logged together belong to one machine;
// with no per-file lists at all, everything is taken as one machine. A
// loopback key (behind a local proxy) joins the machine of the files that
// logged it once the other keys are joined.
void JoinMachines(const Analysis& a, std::vector<NodeRow>& rows) {
  if (a.fileNodes.empty()) {
    for (size_t i = 1; i < rows.size(); ++i) Join(rows, 0, i);
    return;
  }
  std::unordered_map<uint64_t, size_t, KeyedHashOfHash> byHash;
  byHash.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) byHash.emplace(rows[i].hash, i);
  for (const std::vector<uint64_t>& fileNodes : a.fileNodes) {
    size_t first = rows.size();
    for (uint64_t hash : fileNodes) {
      auto it = byHash.find(hash);
      if (it == byHash.end() || rows[it->second].loopback) continue;
      if (first == rows.size()) {
        first = it->second;
      } else {
        Join(rows, first, it->second);
      }
    }
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].loopback) continue;
    const size_t machine = LoopbackMachine(a, rows, i, byHash);
    if (machine != rows.size()) Join(rows, machine, i);
  }
}

}  // namespace

void PrepareNodes(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  const bool byName = a.fieldCounts[kFieldComputerName] > 0;
  std::vector<NodeRow> rows;
  rows.reserve(a.nodes.count());
  for (const auto& entry : a.nodes) {
    const bool loopback = !byName && ClassifyAddress(entry.key).kind == AddressKind::Loopback;
    rows.push_back(NodeRow{entry.key, &entry.payload, entry.hash, rows.size(), loopback});
  }
  if (!byName && rows.size() > 1) JoinMachines(a, rows);

  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    if (rows[x].loopback != rows[y].loopback) return rows[y].loopback;
    if (rows[x].stats->requests != rows[y].stats->requests) {
      return rows[x].stats->requests > rows[y].stats->requests;
    }
    return rows[x].key < rows[y].key;
  });

  // The busiest node of each machine that is no loopback address comes first
  // and names its group.
  std::unordered_map<size_t, size_t> groupOfRoot;
  groupOfRoot.reserve(rows.size());
  for (size_t i : order) {
    size_t root = Root(rows, i);
    auto [it, added] = groupOfRoot.emplace(root, ctx.nodes.size());
    if (added) ctx.nodes.push_back(NodeGroup{rows[i].key, GroupStats{}, 0});
    NodeGroup& group = ctx.nodes[it->second];
    MergeGroupStats(group.stats, *rows[i].stats);
    ++group.members;
  }
  if (ctx.nodes.size() < rows.size()) ctx.nodesMerged = true;
  std::stable_sort(ctx.nodes.begin(), ctx.nodes.end(), [](const NodeGroup& x, const NodeGroup& y) {
    return x.stats.requests > y.stats.requests;
  });
}

}  // namespace tarv
