/*
 * Writes how requests divide over methods, ports, hosts and protocol versions. Each function opens
 * its analysis for the field it depends on and returns at once when that fails; otherwise it walks
 * one table of the analysis and closes the object. Shares are taken of ctx.tableLines, the same
 * base throughout, so they can be compared between the lists.
 */
#include "report/analysis_records.h"
#include "report/chapters/traffic/traffic_parts.h"
#include "report/histograms.h"
#include "report/period/period_steps.h"
#include "report/top_lists/top_tables.h"

namespace tarv {

void WriteTrafficMethods(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "methods", {kFieldMethod}, "ok")) return;
  const uint64_t* counts = ctx.analysis->methodCounts;
  JsonWriter& w = ctx.writer;
  w.Key("requests").BeginObject(true);
  for (int m = 0; m < kMethodCount; ++m) {
    // Methods without requests are left out, while otherShare below is written even when it is 0.
    if (counts[m] != 0) w.Key(kMethodNames[m]).UInt64(counts[m]);
  }
  w.EndObject().KeyDouble("otherShare", Ratio(counts[kMethodOther], ctx.tableLines), 6).EndObject();
}

void WriteTrafficPorts(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "ports", {kFieldPort}, "ok")) return;
  const FlatTable<uint64_t>& ports = ctx.analysis->ports;
  JsonWriter& w = ctx.writer;
  w.Key("items").BeginArray(false);
  // Every port is listed; equal counts stay in the order of the key bytes.
  for (const RankedItem<uint64_t>& item : TopCounts(ports, ports.count())) {
    // A port key is two raw bytes, not text; a key of another length cannot be decoded below and
    // is passed over.
    if (item.name.size() != 2) continue;
    // The low byte comes first: the bytes BB 01 give 0x01BB, port 443. The casts to uint8_t keep a
    // byte of 0x80 or more from being sign-extended where char is signed.
    const uint64_t port =
        static_cast<uint8_t>(item.name[0]) | static_cast<uint64_t>(static_cast<uint8_t>(item.name[1])) << 8;
    w.BeginObject(true).Key("port").UInt64(port).Key("requests").UInt64(*item.payload);
    w.KeyDouble("share", Ratio(*item.payload, ctx.tableLines), 6).EndObject();
  }
  w.EndArray().EndObject();
}

void WriteTrafficHosts(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "hosts", {kFieldHost}, "ok")) return;
  const FlatTable<GroupStats>& hosts = ctx.analysis->hosts;
  JsonWriter& w = ctx.writer;
  // Counts the whole table, so it can exceed the number of items, which TopLimit caps.
  w.Key("distinct").UInt64(hosts.count()).Key("items").BeginArray(false);
  for (const RankedItem<GroupStats>& item : TopGroupsByRequests(hosts, TopLimit(ctx))) {
    WriteGroupItem(ctx, item.name, *item.payload, ctx.tableLines);
  }
  w.EndArray().EndObject();
}

void WriteTrafficProtocolVersion(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "protocolVersion", {kFieldProtocolVersion}, "ok")) return;
  const FlatTable<uint64_t>& versions = ctx.analysis->protocolVersions;
  JsonWriter& w = ctx.writer;
  w.Key("items").BeginArray(false);
  for (const RankedItem<uint64_t>& item : TopCounts(versions, versions.count())) {
    w.BeginObject(true).Key("version").String(item.name).Key("requests").UInt64(*item.payload);
    w.KeyDouble("share", Ratio(*item.payload, ctx.tableLines), 6).EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv
