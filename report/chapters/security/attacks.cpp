// What hostile requests try: attack patterns, sensitive files, suspicious
// agents, unusual methods and admin paths.

#include <algorithm>

#include "analysis/samples.h"
#include "core/hash.h"
#include "report/analysis_records.h"
#include "report/chapters/security/security_analyses.h"
#include "report/period/period_steps.h"
#include "report/sample_lines.h"
#include "report/top_lists/top_endpoints.h"
#include "report/top_lists/top_rows.h"
#include "report/top_lists/top_tables.h"

namespace tarv {
namespace {

// Attack category bits and their words, in the order they are written.
struct KindWord {
  // A single bit, so that several kinds fit into one number.
  uint32_t bit;
  const char* word;
};
// The bits have to agree with those set in an attack's categories, and the order here is the order
// of the words in the report.
constexpr KindWord kAttackWords[] = {{1, "sql"}, {2, "xss"}, {4, "traversal"}, {8, "command"}};

void WriteAttackUrls(ReportContext& ctx) {
  JsonWriter& w = ctx.writer;
  w.Key("urls").BeginArray(false);
  // The rows come ranked and already cut to the report's limit.
  for (const auto& item : TopByFirstCount(ctx.analysis->attacks, TopLimit(ctx))) {
    w.BeginObject(true).Key("url").String(item.name).Key("requests").UInt64(item.payload->requests);
    w.Key("kinds").BeginArray(true);
    for (const KindWord& kind : kAttackWords) {
      // Each bit is tested by itself, so one URL can have several words: categories 5 is 1 and 4,
      // written as sql and traversal.
      if (item.payload->categories & kind.bit) w.String(kind.word);
    }
    w.EndArray();
    // Finds the kept lines by the hash of the full URL.
    WriteSampleLinesOf(ctx, kSampleAttack, HashBytes(item.name));
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

// The totals and the URLs are written whenever the analysis runs. Clients and agents each depend
// on a further log field and are added only where that field has values.
void WriteAttackPatterns(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "attackPatterns", {kFieldUriStem}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const Analysis& a = *ctx.analysis;
  w.Key("lines").UInt64(a.attackRequests);
  w.Key("byKind").BeginObject(true).Key("sql").UInt64(a.attackSql).Key("xss").UInt64(a.attackScript);
  w.Key("traversal").UInt64(a.attackTraversal).Key("command").UInt64(a.attackCommand).EndObject();
  WriteAttackUrls(ctx);
  // Without client addresses the key is left out instead of holding an empty list, so that not
  // logged differs from none found.
  if (FieldHasValues(ctx, kFieldClientIp)) {
    w.Key("clients").BeginArray(false);
    for (const ClientRow* row : TopClientsByAttacks(ctx.clients, TopLimit(ctx))) {
      // Reads the row's risk without a test, so the ranking may return only rows that have one.
      w.BeginObject(true).Key("client").String(row->address).Key("attacks").UInt64(row->risk->attackHits);
      w.Key("requests").UInt64(row->stats->requests).EndObject();
    }
    w.EndArray();
  }
  // Independent of the clients above: a log may have either field without the other.
  if (FieldHasValues(ctx, kFieldUserAgent)) {
    w.Key("agents").BeginArray(false);
    for (const UserAgentRow* row : TopAgentsByAttacks(ctx.userAgents, TopLimit(ctx))) {
      w.BeginObject(true).Key("agent").String(row->agent).KeyCString("kind", UserAgentKindLabel(row->cls.kind));
      w.Key("attacks").UInt64(row->stats->attackHits).EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
}

void WriteSensitiveFiles(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "sensitiveFiles", {kFieldUriStem}, "ok")) return;
  JsonWriter& w = ctx.writer;
  // These totals cover all sensitive requests, while the items are cut to the top, so the rows may
  // sum to less.
  w.Key("requests").UInt64(ctx.analysis->sensitiveRequests).Key("served2xx").UInt64(ctx.analysis->sensitiveServed);
  w.Key("items").BeginArray(false);
  for (const auto& item : TopSensitiveUrls(ctx.analysis->endpoints, TopLimit(ctx))) {
    const EndpointStats& e = *item.payload;
    w.BeginObject(true).Key("url").String(item.name).Key("requests").UInt64(e.requests);
    // The classes are indexed by the first digit of the status, so 2 holds the 2xx answers.
    w.Key("served2xx").UInt64(e.classes[2]).Key("notFound").UInt64(e.count404);
    WriteSampleLinesOf(ctx, kSampleSensitive, HashBytes(item.name));
    w.EndObject();
  }
  w.EndArray().EndObject();
}

void WriteSuspiciousAgents(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "suspiciousAgents", {kFieldUserAgent}, "ok")) return;
  JsonWriter& w = ctx.writer;
  // Of the lines its rows count: a cut of whole days took the same requests
  // off both.
  const Analysis& a = *ctx.analysis;
  // The cut is limited to the count it is taken from, since an unsigned difference below zero
  // would wrap to a huge number.
  const uint64_t withAgent = a.fieldCounts[kFieldUserAgent] - std::min(a.dayTableAgentCut, a.fieldCounts[kFieldUserAgent]);
  // The requests without an agent are what is left of the lines: with 1,000 agents logged, 200 of
  // them cut and 850 lines remaining, 850 - 800 gives 50. Should the agents outnumber the lines, 0
  // is written instead of a wrapped difference.
  w.Key("emptyAgentRequests").UInt64(ctx.dayTableLines > withAgent ? ctx.dayTableLines - withAgent : 0);
  w.Key("items").BeginArray(false);
  for (const UserAgentRow* row : TopSuspiciousAgents(ctx.userAgents, TopLimit(ctx))) {
    w.BeginObject(true).Key("agent").String(row->agent).KeyCString("kind", UserAgentKindLabel(row->cls.kind));
    // An agent the classification has no name for gets no name key.
    if (!row->cls.name.empty()) w.Key("name").String(row->cls.name);
    w.KeyBool("minimal", row->cls.tooShort).Key("requests").UInt64(row->stats->requests);
    w.Key("errors4xx").UInt64(row->stats->clientErrors).EndObject();
  }
  w.EndArray().EndObject();
}

void WriteUnusualMethods(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "unusualMethods", {kFieldMethod}, "ok")) return;
  JsonWriter& w = ctx.writer;
  // Indexed by the method constants, as are the counts of a single endpoint below.
  const uint64_t* methods = ctx.analysis->methodCounts;
  w.Key("requests").BeginObject(true).Key("PUT").UInt64(methods[kMethodPut]);
  w.Key("DELETE").UInt64(methods[kMethodDelete]).Key("PATCH").UInt64(methods[kMethodPatch]);
  // OPTIONS has a total here but no figure in the rows below.
  w.Key("OPTIONS").UInt64(methods[kMethodOptions]).Key("other").UInt64(methods[kMethodOther]).EndObject();
  w.Key("items").BeginArray(false);
  for (const auto& item : TopUrlsByUnusualMethods(ctx.analysis->endpoints, TopLimit(ctx))) {
    // The same kind of counts for one URL, not for the report.
    const uint64_t* m = item.payload->methods;
    w.BeginObject(true).Key("url").String(item.name).Key("other").UInt64(m[kMethodOther]);
    w.Key("put").UInt64(m[kMethodPut]).Key("delete").UInt64(m[kMethodDelete]);
    w.Key("patch").UInt64(m[kMethodPatch]).EndObject();
  }
  w.EndArray().EndObject();
}

void WriteAdminPaths(ReportContext& ctx) {
  // Begun as partial and not as ok, because the origin of the requests is not tracked for each
  // URL, as the note below tells the reader.
  if (!BeginAnalysis(ctx, "adminPaths", {kFieldUriStem}, "partial")) return;
  JsonWriter& w = ctx.writer;
  w.Key("requests").UInt64(ctx.analysis->adminRequests);
  w.Key("notes").BeginArray(true).String("originPerUrlNotTracked").EndArray();
  w.Key("items").BeginArray(false);
  // Each row sets the requests beside how they were answered: 2xx, 404 and 401 are picked out, so
  // the three need not sum to the requests.
  for (const auto& item : TopAdminUrls(ctx.analysis->endpoints, TopLimit(ctx))) {
    const EndpointStats& e = *item.payload;
    w.BeginObject(true).Key("url").String(item.name).Key("requests").UInt64(e.requests);
    w.Key("served2xx").UInt64(e.classes[2]).Key("notFound").UInt64(e.count404);
    w.Key("unauthorized").UInt64(e.count401).EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv
