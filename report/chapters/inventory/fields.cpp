/*
 * Reports which fields the logs carry, which are absent and what their absence costs, and which
 * further columns were found. The first two analyses share the per-field arrays of the context,
 * indexed by FieldId, and both take a field's name from FieldTerm, where an empty name means the
 * field is left out. The cost of an absent field comes from a constant table, so a field without a
 * row there is never reported as missing.
 */
#include <string_view>

#include "logs/formats/w3c_fields.h"
#include "report/advice/advice.h"
#include "report/analysis_records.h"
#include "report/chapters/inventory/inventory_parts.h"
#include "report/field_terms.h"
#include "report/histograms.h"

namespace tarv {
namespace {

// A field the analyses depend on: whether IIS logs it unless told otherwise,
// and the analyses that are skipped without it.
struct FieldDependency {
  FieldId field;
  bool iisDefault;
  // Slots a row does not fill are null, and the writer skips them. A row with more than five names
  // does not compile until the array grows.
  const char* affects[5];
};

// Row order is output order. The names are plain text copied into the report, so renaming an
// analysis means changing it here too.
constexpr FieldDependency kFieldDependencies[] = {
    {kFieldSiteName, false, {"traffic.perNode", "applications.sites"}},
    {kFieldComputerName, false, {"traffic.perNode", "performance.perServer", "errors.overTime"}},
    {kFieldServerIp, true, {"traffic.perNode"}},
    {kFieldMethod, true, {"traffic.methods", "security.unusualMethods", "security.loginAttacks"}},
    {kFieldUriStem,
     true,
     {"performance.slowestPages", "errors.perUrl", "applications.endpoints", "security.attackPatterns"}},
    {kFieldUriQuery, true, {"applications.queryParameters", "origin.campaigns", "security.secrets"}},
    {kFieldPort, true, {"traffic.ports"}},
    {kFieldUserName, true, {"clients.users"}},
    {kFieldClientIp,
     true,
     {"clients.topClients", "clients.uniqueOverTime", "security.scanners", "security.highRate"}},
    {kFieldProtocolVersion, false, {"traffic.protocolVersion"}},
    {kFieldUserAgent,
     true,
     {"clients.browsers", "clients.bots", "clients.sessions", "security.suspiciousAgents"}},
    {kFieldReferer, true, {"origin.referrers", "origin.landingPages", "errors.brokenLinks"}},
    {kFieldHost, false, {"traffic.hosts", "origin.referrers"}},
    {kFieldSubstatus, true, {"errors.statusCodes"}},
    {kFieldWin32Status, true, {"errors.win32", "performance.slowByClient"}},
    {kFieldBytesSent,
     false,
     {"bandwidth.overTime", "bandwidth.consumers", "performance.throughput", "applications.largest"}},
    {kFieldBytesReceived, false, {"bandwidth.overTime", "applications.largest"}},
    {kFieldTimeTaken,
     true,
     {"performance.overTime", "performance.histogram", "overview.apdex", "traffic.concurrency"}},
    {kFieldForwardedFor, false, {"clients.realClients"}},
};

// Where a missing field is switched on: the log format line of an access
// log, or the IIS logging settings (a custom field for the forwarded-for
// header).
const char* EnableWord(const ReportContext& ctx, FieldId field) {
  // The access log test comes first, so there even the forwarded-for field gets "logFormat" and
  // not the IIS custom field.
  if (AccessLogServerOf(ctx) != AccessLogServer::None) return "logFormat";
  return field == kFieldForwardedFor ? "iisCustomField" : "iisLoggingField";
}

}  // namespace

void WriteInventoryFields(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "fields", {}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.Key("items").BeginArray(false);
  // The loop number serves as FieldId and as index into three arrays, so the ids must run from 0
  // without gaps.
  for (int f = 0; f < kFieldCount; ++f) {
    // nginx and Apache logs name a field in their own terms and list none
    // their format cannot hold.
    const std::string term = FieldTerm(ctx, static_cast<FieldId>(f));
    if (term.empty()) continue;
    const std::string& declared = ctx.fieldNames[f];
    const uint64_t lines = ctx.analysis->fieldCounts[f];
    w.BeginObject(true).Key("field").String(term);
    // Without a declared name the column repeats the term. Both choices are views of strings that
    // outlive the call.
    w.Key("column").String(declared.empty() ? std::string_view(term) : declared);
    // A field the logs do not declare is still listed, with inSchema false, as long as it has a
    // term.
    w.KeyBool("inSchema", ctx.fieldDeclared[f]).Key("linesWithValue").UInt64(lines);
    // The share is taken of ctx.tableLines, the same base for every field.
    w.KeyDouble("share", Ratio(lines, ctx.tableLines), 6).EndObject();
  }
  w.EndArray();
  // Counted over the lines of the files read.
  WriteWholeFileMembers(ctx, ReadFrom::kTables, {"linesWithValue", "share"});
  w.EndObject();
}

void WriteInventoryMissingFields(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "missingFields", {}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const bool serverTerms = NamesFieldsInServerTerms(ctx);
  w.Key("items").BeginArray(false);
  for (const FieldDependency& row : kFieldDependencies) {
    // Being declared is what counts: a declared field that never holds a value is not missing
    // here, and shows up in "fields" with zero lines instead.
    if (ctx.fieldDeclared[row.field]) continue;
    const std::string term = FieldTerm(ctx, row.field);
    if (term.empty()) continue;
    w.BeginObject(true).Key("field").String(term);
    // The IIS default means nothing to a reader whose fields are named in another server's terms,
    // so the key is left out there.
    if (!serverTerms) w.KeyBool("iisDefault", row.iisDefault);
    w.KeyCString("enable", EnableWord(ctx, row.field)).Key("affects").BeginArray(true);
    for (const char* analysis : row.affects) {
      if (analysis != nullptr) w.String(analysis);
    }
    w.EndArray().EndObject();
  }
  w.EndArray().EndObject();
}

void WriteInventoryOtherColumns(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "otherColumns", {}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.Key("items").BeginArray(true);
  // The names go out in the order the context holds them; with none, the array is written empty.
  for (const std::string& name : ctx.otherColumns) w.String(name);
  w.EndArray().EndObject();
}

}  // namespace tarv
