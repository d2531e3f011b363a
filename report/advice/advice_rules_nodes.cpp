/*
 * Compares server nodes by load and by speed. Both rules first ask NodesComparable and give up if
 * it refuses. UnbalancedNodes then measures the first node's share of the requests against an even
 * share, and ServerSlower measures the slowest well-sampled node against the median p95.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include "report/advice/advice_rules_internal.h"
#include "report/histograms.h"

namespace tarv::advice_rules {
namespace {

constexpr size_t kMinNodes = 2;
constexpr uint64_t kNodesMinLines = 1000;
// A multiple of the even share: with four nodes the limit is 1.5 / 4 = 0.375, with two it is 0.75.
constexpr double kUnbalancedFactor = 1.5;

constexpr uint64_t kNodeMinTimed = 100;
constexpr size_t kNodeMinValues = 2;
constexpr uint64_t kSlowNodeMinTimed = 1000;
constexpr uint64_t kSlowNodeMinP95Ms = 500;
constexpr uint64_t kSlowNodeFactor = 2;

// Nodes are compared only when there are several and every line, or none,
// names its node: otherwise lines without a name pile up on one row.
bool NodesComparable(const ReportContext& ctx) {
  const uint64_t named = ctx.analysis->fieldCounts[kFieldComputerName];
  return ctx.nodes.size() >= kMinNodes && ctx.tableLines >= kNodesMinLines &&
         !(named > 0 && named < ctx.tableLines);
}

}  // namespace

void UnbalancedNodes(ReportContext& ctx) {
  if (!NodesComparable(ctx)) return;
  uint64_t total = 0;
  for (const NodeGroup& node : ctx.nodes) total += node.stats.requests;
  // Relies on the busiest node being first in the list. NodesComparable has already ensured that
  // there is a front node.
  const double share = Ratio(ctx.nodes.front().stats.requests, total);
  if (share <= kUnbalancedFactor / static_cast<double>(ctx.nodes.size())) return;
  AddAdvice(ctx, kAdviceInfo, "traffic.unbalancedNodes", "traffic", "perNode",
            {TextValue("server", std::string(ctx.nodes.front().name)), ShareValue("share", share),
             CountValue("nodes", ctx.nodes.size())},
            false);
}

void ServerSlower(ReportContext& ctx) {
  if (!NodesComparable(ctx)) return;
  std::vector<uint64_t> p95s;
  const NodeGroup* candidate = nullptr;
  uint64_t candidateP95 = 0;
  for (const NodeGroup& node : ctx.nodes) {
    if (node.stats.timeTakenCount < kNodeMinTimed) continue;
    const uint64_t p95 = GroupP95Ms(node.stats);
    p95s.push_back(p95);
    // A node with 100 to 999 timed requests counts towards the median but cannot be the candidate,
    // even when it is the slowest. On equal p95 the earlier node stays.
    if (node.stats.timeTakenCount >= kSlowNodeMinTimed && (candidate == nullptr || p95 > candidateP95)) {
      candidate = &node;
      candidateP95 = p95;
    }
  }
  if (p95s.size() < kNodeMinValues || candidate == nullptr) return;
  // Sorting loses which node a value belongs to, which is why the candidate and its p95 are kept
  // separately.
  std::sort(p95s.begin(), p95s.end());
  // For 200, 300 and 900 ms the median is 300, and the node at 900 passes both the 500 ms floor
  // and the factor of two.
  const uint64_t median = p95s[p95s.size() / 2];
  if (candidateP95 < kSlowNodeMinP95Ms || candidateP95 < kSlowNodeFactor * median) return;
  AddAdvice(ctx, kAdviceWarning, "performance.serverSlower", "performance", "perServer",
            {TextValue("server", std::string(candidate->name)), CountValue("p95Ms", candidateP95),
             CountValue("medianP95Ms", median)},
            true);
}

}  // namespace tarv::advice_rules
