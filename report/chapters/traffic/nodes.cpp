/*
 * Writes the "perNode" analysis, which shows how requests spread over servers and sites. The
 * public function opens the JSON object, picks the field that names a server, adds at most one
 * note and then hands the tables to the helpers. All of them append to the one writer in the
 * context, so the order of the calls is the order of the keys.
 */
#include <algorithm>

#include "report/analysis_records.h"
#include "report/chapters/traffic/traffic_parts.h"
#include "report/histograms.h"
#include "report/period/period_steps.h"
#include "report/top_lists/top_tables.h"

namespace tarv {
namespace {

// What names a server in the node table.
const char* ServerName(const ReportContext& ctx) {
  if (FieldHasValues(ctx, kFieldComputerName)) return "s-computername";
  if (ctx.summaryMachineCount > 1) return "machine";
  return "s-ip";
}

// At most one note, the first that applies.
const char* NodeNote(const ReportContext& ctx, const char* serverName) {
  const uint64_t named = ctx.analysis->fieldCounts[kFieldComputerName];
  // Some lines carry a computer name and others do not, say 40 of 100; with 0 or all 100 named
  // this note does not apply.
  if (named > 0 && named < ctx.tableLines) return "serverIdentityMixed";
  // The string_view makes this compare the characters; two plain pointers would compare addresses.
  if (serverName == std::string_view("machine")) return "serverIsMachine";
  if (ctx.nodesMerged) return "serverAddressesGrouped";
  return nullptr;
}

void WriteGroups(ReportContext& ctx, const char* key, const FlatTable<GroupStats>& table) {
  JsonWriter& w = ctx.writer;
  w.Key(key).BeginArray(false);
  for (const RankedItem<GroupStats>& item : TopGroupsByRequests(table, TopLimit(ctx))) {
    WriteGroupItem(ctx, item.name, *item.payload, ctx.tableLines);
  }
  w.EndArray();
}

// Needs at least one node, because the even share divides by their number; the caller asks for
// two. Shares are of the nodes' own sum, not of ctx.tableLines: nodes with 60, 30 and 10 requests
// give evenShare 0.3333, maxShare 0.6 and minShare 0.1.
void WriteBalance(ReportContext& ctx) {
  const std::vector<NodeGroup>& nodes = ctx.nodes;
  uint64_t sum = 0, most = 0, least = UINT64_MAX;
  for (const NodeGroup& node : nodes) {
    sum += node.stats.requests;
    most = std::max(most, node.stats.requests);
    least = std::min(least, node.stats.requests);
  }
  JsonWriter& w = ctx.writer;
  w.Key("balance").BeginObject(true).Key("nodes").UInt64(nodes.size());
  w.KeyDouble("evenShare", 1.0 / static_cast<double>(nodes.size()), 4);
  w.KeyDouble("maxShare", Ratio(most, sum), 4).KeyDouble("minShare", Ratio(least, sum), 4).EndObject();
}

}  // namespace

void WriteTrafficPerNode(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  // Without any server or site the analysis is skipped for the field that
  // names a server best.
  const bool opened = a.nodes.count() == 0 && a.sites.count() == 0
                          ? BeginAnalysis(ctx, "perNode", {kFieldComputerName}, "ok")
                          : BeginAnalysis(ctx, "perNode", {}, "ok");
  if (!opened) return;
  JsonWriter& w = ctx.writer;
  const char* serverName = ServerName(ctx);
  w.KeyCString("serverName", serverName).Key("serverCount").UInt64(a.nodes.count());
  if (ctx.nodesMerged) w.Key("nodeCount").UInt64(ctx.nodes.size());
  if (const char* note = NodeNote(ctx, serverName)) w.Key("notes").BeginArray(true).String(note).EndArray();
  WriteGroups(ctx, "servers", a.nodes);
  if (a.sites.count() > 0) WriteGroups(ctx, "sites", a.sites);
  if (ctx.nodes.size() >= 2) WriteBalance(ctx);
  w.EndObject();
}

}  // namespace tarv
