/*
 * Writes the analyses built on the client address: the busiest clients and subnets, and the split
 * by IP version and address kind. The ranked lists are cut to the same limit, while the totals
 * beside them are not. Shares are fractions of the lines behind the day tables, and members that
 * depend on uncut rows disappear when the rows were cut to whole days.
 */
#include "analysis/day_tables.h"
#include "analysis/samples.h"
#include "core/hash.h"
#include "report/analysis_records.h"
#include "report/chapters/clients/clients_analyses.h"
#include "report/histograms.h"
#include "report/period/period_steps.h"
#include "report/sample_lines.h"
#include "report/top_lists/top_rows.h"
#include "report/top_lists/top_tables.h"

namespace tarv {
namespace {

void WriteClientItem(ReportContext& ctx, const ClientRow& row, bool withBytes) {
  JsonWriter& w = ctx.writer;
  const ClientStats& s = *row.stats;
  w.BeginObject(true).Key("client").String(row.address);
  w.KeyCString("kind", AddressKindLabel(row.cls.kind));
  // An invalid address has no version, so the key is left out for it.
  if (row.cls.kind != AddressKind::Invalid) w.Key("ipVersion").Int64(row.cls.ipv6 ? 6 : 4);
  w.Key("requests").UInt64(s.requests).KeyDouble("share", Ratio(s.requests, ctx.dayTableLines), 6);
  w.Key("errors4xx").UInt64(s.clientErrors).Key("errors5xx").UInt64(s.serverErrors);
  // Bytes, the peak minute and the first and last minutes are written only for rows not cut to
  // whole days; requests and errors above are written either way.
  if (!RowsCutToDays(*ctx.analysis)) {
    if (withBytes) w.Key("bytesOut").UInt64(s.bytesOut);
    w.Key("peakPerMinute").UInt64(s.peakPerMinute);
    WriteMinuteTime(ctx, "firstSeen", s.firstMinute);
    WriteMinuteTime(ctx, "lastSeen", s.lastMinute);
  }
  // Samples are looked up by the hash of the address text, the same kind and key that the error
  // concentration uses.
  WriteSampleLinesOf(ctx, kSampleClientError, HashBytes(row.address));
  w.EndObject();
}

}  // namespace

void WriteTopClients(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "topClients", {kFieldClientIp}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const bool withBytes = FieldHasValues(ctx, kFieldBytesSent);
  // Counts every client row before the limit applies, so it can be larger than the number of
  // items.
  w.Key("distinct").UInt64(ctx.clients.size());
  w.Key("items").BeginArray(false);
  for (const ClientRow* row : TopClientsByRequests(ctx.clients, TopLimit(ctx))) {
    WriteClientItem(ctx, *row, withBytes);
  }
  w.EndArray();
  w.Key("subnets").BeginArray(false);
  // Each entry pairs a subnet's name with a pointer to its tallies; "clients" counts addresses in
  // the subnet, not requests.
  for (const auto& subnet : TopByFirstCount(ctx.subnets, TopLimit(ctx))) {
    w.BeginObject(true).Key("subnet").String(subnet.name);
    w.Key("requests").UInt64(subnet.payload->requests).Key("clients").UInt64(subnet.payload->clients);
    w.KeyDouble("share", Ratio(subnet.payload->requests, ctx.dayTableLines), 6).EndObject();
  }
  w.EndArray().EndObject();
}

void WriteNetwork(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "network", {kFieldClientIp}, "ok")) return;
  JsonWriter& w = ctx.writer;
  // Writes only the value, so each call must directly follow the Key it belongs to.
  auto tally = [&w](const ClientTally& t) {
    w.BeginObject(true).Key("clients").UInt64(t.clients).Key("requests").UInt64(t.requests).EndObject();
  };
  w.Key("ipv4");
  tally(ctx.ipv4);
  w.Key("ipv6");
  tally(ctx.ipv6);
  w.Key("byKind").BeginObject(false);
  // Every kind gets an entry, even with zero clients, so the set of keys is the same in each
  // report.
  for (int kind = 0; kind < kAddressKinds; ++kind) {
    w.Key(AddressKindLabel(static_cast<AddressKind>(kind)));
    tally(ctx.addressKinds[static_cast<size_t>(kind)]);
  }
  w.EndObject().EndObject();
}

}  // namespace tarv
