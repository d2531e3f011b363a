/*
 * Writes three closing parts of the inventory: table sizes, the kinds of source found, and a fixed
 * list of questions logs cannot answer. Each function first calls BeginAnalysis, returns at once
 * if that is false, and otherwise ends with the EndObject that closes the analysis.
 */
#include "report/advice/advice.h"
#include "report/analysis_records.h"
#include "report/chapters/inventory/inventory_parts.h"
#include "report/period/period_steps.h"

namespace tarv {

void WriteInventoryCounts(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "counts", {}, "ok")) return;
  const Analysis& a = *ctx.analysis;
  JsonWriter& w = ctx.writer;
  // The clients come from a sketch, so the figure is an estimate rounded to a whole number, while
  // the others are exact table sizes. Each key written here is repeated in the list below, so a
  // renamed or added count must change in both places.
  w.Key("uniqueClientsEstimate").UInt64(RoundToCount(HllEstimate(a.clientSketch)));
  w.Key("urlPatterns").UInt64(a.endpoints.count()).Key("userAgents").UInt64(a.userAgents.count());
  w.Key("referrerHosts").UInt64(a.referrerHosts.count());
  w.Key("queryParameters").UInt64(a.queryParameters.count()).Key("users").UInt64(a.users.count());
  w.Key("statusCombinations").UInt64(a.statusCombos.count());
  // Counted over the tables of the files read; the rows of user agents and
  // status codes follow a window of whole days.
  WriteWholeFileMembers(ctx, {{"uniqueClientsEstimate", ReadFrom::kTables},
                              {"urlPatterns", ReadFrom::kTables},
                              {"userAgents", ReadFrom::kDayTables},
                              {"referrerHosts", ReadFrom::kTables},
                              {"queryParameters", ReadFrom::kTables},
                              {"users", ReadFrom::kTables},
                              {"statusCombinations", ReadFrom::kDayTables}});
  w.EndObject();
}

void WriteInventorySources(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "sources", {}, "ok")) return;
  bool clf = false;
  if (ctx.scan != nullptr) {
    // One section in this format is enough; without a scan the answer stays false.
    for (const FieldsSection& section : ctx.scan->sections) clf = clf || section.format->ncsa != 0;
  }
  JsonWriter& w = ctx.writer;
  // This rests on directives counted by the analysis, not on the scan, so both flags can be true
  // for mixed input.
  w.KeyBool("w3c", ctx.analysis->fieldsDirectives > 0).KeyBool("clf", clf);
  // Summaries count as agents' only when an agent made them.
  bool agent = false;
  if (ctx.input->sources != nullptr) {
    // A file that could not be read does not count, even if an agent made it.
    for (const SourceFile& file : ctx.input->sources->files) agent = agent || (file.readOk && file.fromAgent);
  }
  w.KeyBool("httperr", ctx.httpErrLines > 0).KeyBool("tarvAgent", agent);
  // No address-to-country data is ever used.
  w.KeyBool("geoip", false).EndObject();
}

void WriteInventoryCannotTell(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "cannotTell", {}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.Key("items").BeginArray(true);
  // These strings are the same for every report and do not depend on the input.
  for (const char* what : {"browserExperience", "applicationCause", "formContents", "personsWithoutSignIn",
                           "countriesWithoutGeoIp"}) {
    w.String(what);
  }
  w.EndArray().EndObject();
}

}  // namespace tarv
