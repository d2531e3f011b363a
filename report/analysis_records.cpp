/*
 * Writes the shared JSON frame that chapter writers fill with their analyses. WriteChapter stores
 * the chapter id in the context, and FullName joins it to an analysis id, so the names in the
 * skipped list and the choice in AnalysisReadsFrom depend on it having run first. BeginAnalysis
 * either leaves an object open that its caller must end, or writes a complete skipped record and
 * returns false. Everything goes to the one writer in the context, so the order of calls is the
 * order of the output.
 */
#include "report/analysis_records.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "logs/formats/w3c_fields.h"
#include "report/field_terms.h"
#include "report/histograms.h"

namespace tarv {
namespace {

// Gives the dotted form that AnalysisReadsFrom matches on: "overTime" in the chapter "bandwidth"
// becomes "bandwidth.overTime".
std::string FullName(const ReportContext& ctx, std::string_view id) {
  std::string name(ctx.currentChapter);
  name += '.';
  name += id;
  return name;
}

// What an analysis is read from: the day series alone, which a window cuts
// exactly, or the files themselves (the inventory and the logging chapter),
// or both with their members of whole files named; the rows of clients,
// user agents and status codes (day_tables.h); or the other tables.
ReadFrom AnalysisReadsFrom(std::string_view name) {
  // A name found in no list falls through to kTables at the end, so a new analysis that reads only
  // the day series has to be added here, or BeginAnalysis may mark it as covering whole files.
  static constexpr std::string_view kSeriesOnly[] = {
      "overview.availability", "traffic.overTime",      "traffic.weekPattern",  "traffic.peak",
      "traffic.concurrency",   "errors.overTime",       "performance.overTime", "performance.underLoad",
      "performance.baseline",  "overview.keyNumbers",   "overview.fiveQuestions", "bandwidth.overTime",
  };
  static constexpr std::string_view kDayTablesOnly[] = {
      "clients.topClients", "clients.network",   "clients.browsers",     "clients.bots",
      "errors.statusCodes", "errors.win32",      "errors.concentration", "security.suspiciousAgents",
  };
  const auto listed = [name](const auto& names) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
  };
  if (name.starts_with("inventory.") || name.starts_with("logging.") || listed(kSeriesOnly)) return ReadFrom::kWindow;
  if (listed(kDayTablesOnly)) return ReadFrom::kDayTables;
  // The HTTP.sys analyses and the unique clients over time name their
  // members of whole files themselves.
  if (name == "errors.httpSysRejections" || name == "errors.droppedConnections" ||
      name == "clients.uniqueOverTime") {
    return ReadFrom::kWindow;
  }
  return ReadFrom::kTables;
}

// Leaves the record open so that callers can add "field" or their extras; each of them must end
// the object.
void WriteSkipped(ReportContext& ctx, std::string_view id, const char* reason) {
  ctx.writer.Key(id).BeginObject(true).KeyCString("status", "skipped").KeyCString("reason", reason);
}

}  // namespace

void WriteWholeFileMembers(ReportContext& ctx, ReadFrom from, std::initializer_list<std::string_view> members) {
  if (members.size() == 0 || !CoversWholeFiles(ctx, from)) return;
  JsonWriter& w = ctx.writer;
  w.Key("wholeFileMembers").BeginArray(true);
  for (std::string_view member : members) w.String(member);
  w.EndArray();
}

void WriteWholeFileMembers(ReportContext& ctx, std::initializer_list<MemberReadFrom> members) {
  const auto whole = [&ctx](const MemberReadFrom& m) { return CoversWholeFiles(ctx, m.from); };
  // Tested before the array is opened, so that no empty "wholeFileMembers" is written. It also
  // holds for an empty list of members.
  if (std::none_of(members.begin(), members.end(), whole)) return;
  JsonWriter& w = ctx.writer;
  w.Key("wholeFileMembers").BeginArray(true);
  for (const MemberReadFrom& member : members) {
    if (whole(member)) w.String(member.member);
  }
  w.EndArray();
}

void WriteChapter(ReportContext& ctx, const char* id, int32_t number, void (*writeAnalyses)(ReportContext&)) {
  // Set before any analysis is written, since FullName reads it.
  ctx.currentChapter = id;
  JsonWriter& w = ctx.writer;
  w.BeginObject(false).KeyCString("id", id).Key("number").Int64(number);
  // HTTP.sys error lines are not counted in validLines, so the errors chapter needs its own test
  // to survive a report without valid lines. A chapter numbered 0 or below is written in any case.
  const bool httpErrOnly = std::strcmp(id, "errors") == 0 && ctx.httpErrLines >= 1;
  if (number >= 1 && ctx.validLines == 0 && !httpErrOnly) {
    w.KeyCString("status", "skipped").KeyCString("reason", "noValidLines").EndObject();
    // A skipped chapter is listed by its bare id, without the dot that analysis names carry.
    ctx.skipped.push_back(SkippedAnalysis{id, "noValidLines"});
    return;
  }
  w.Key("analyses").BeginObject(false);
  writeAnalyses(ctx);
  w.EndObject().EndObject();
}

bool BeginAnalysis(ReportContext& ctx, std::string_view id, std::initializer_list<FieldId> required,
                   const char* status) {
  // Set before the fields are checked, because both the skipped entry and the lookup of what the
  // analysis reads from use it.
  ctx.currentAnalysis = FullName(ctx, id);
  // The first field without values decides the reason, and later ones are not looked at. An empty
  // list skips nothing, so the analysis then opens with the given status.
  for (FieldId field : required) {
    if (ctx.analysis->fieldCounts[field] > 0) continue;
    // Logs of nginx or Apache are told the field in their format's terms,
    // or that their format cannot hold it at all.
    const std::string& declared = ctx.fieldNames[field];
    // An undeclared field is named by the log format's term, a declared one by the name the log
    // gave it, or by FieldName when that name is empty.
    const std::string term = !ctx.fieldDeclared[field] ? FieldTerm(ctx, field)
                             : declared.empty()        ? std::string(FieldName(field))
                                                       : declared;
    // Being declared comes first: such a field is "fieldEmpty" whatever its term. An undeclared
    // field with an empty term is "notInLogFormat", and then no "field" member follows.
    const char* reason = ctx.fieldDeclared[field] ? "fieldEmpty" : term.empty() ? "notInLogFormat" : "missingField";
    WriteSkipped(ctx, id, reason);
    if (!term.empty()) ctx.writer.Key("field").String(term);
    ctx.writer.EndObject();
    ctx.skipped.push_back(SkippedAnalysis{ctx.currentAnalysis, reason});
    return false;
  }
  ctx.writer.Key(id).BeginObject(false).KeyCString("status", status);
  if (CoversWholeFiles(ctx, AnalysisReadsFrom(ctx.currentAnalysis))) ctx.writer.KeyBool("wholeFile", true);
  return true;
}

void SkipOrCompareAnalysis(ReportContext& ctx, std::string_view id, const char* reason,
                           std::initializer_list<SkipExtra> extras) {
  // When ComparePeriods returns true it has written the analysis itself, so nothing is added here:
  // the extras are dropped and no skipped entry is made.
  if (std::strcmp(reason, "needsTwoPeriods") == 0 && ComparePeriods(ctx, id)) return;
  WriteSkipped(ctx, id, reason);
  for (const SkipExtra& extra : extras) ctx.writer.Key(extra.key).UInt64(extra.value);
  ctx.writer.EndObject();
  ctx.skipped.push_back(SkippedAnalysis{FullName(ctx, id), reason});
}

void SkipOrChangeAnalysis(ReportContext& ctx, std::string_view id, const char* reason) {
  // Both conditions must hold, and the id must be one of the two below; any other id is still
  // written as skipped, even with a previous period.
  if (ctx.input->previousAnalysis != nullptr && std::strcmp(reason, "needsTwoPeriods") == 0) {
    if (id == "whatChanged") {
      WhatChanged(ctx);
      return;
    }
    if (id == "newVsReturning") {
      NewVsReturning(ctx);
      return;
    }
  }
  WriteSkipped(ctx, id, reason);
  ctx.writer.EndObject();
}

void WriteMinuteTime(ReportContext& ctx, std::string_view key, int64_t minute) {
  ctx.writer.Key(key).String(FormatMinute(minute));
}

void WriteQuantileMs(ReportContext& ctx, std::string_view key, const MinuteHistogram& histogram) {
  const uint64_t p95 = SmallHistogramQuantile(histogram, 0.95);
  ctx.writer.Key(key).UInt64(p95);
  // The mark is written only when true, so a missing "p95MsCapped" means that "p95Ms" lies below
  // the cap.
  if (p95 >= kMinuteHistogramCap) ctx.writer.Key(std::string(key) + "Capped").Bool(true);
}

void WriteGroupItem(ReportContext& ctx, std::string_view name, const GroupStats& group, uint64_t total) {
  JsonWriter& w = ctx.writer;
  w.BeginObject(true).Key("name").String(name).Key("requests").UInt64(group.requests);
  w.KeyDouble("share", Ratio(group.requests, total), 6);
  w.Key("errors4xx").UInt64(group.classes[4]).Key("errors5xx").UInt64(group.classes[5]);
  // Without timed requests the latency members are left out rather than written as zero, which
  // also keeps the divisor above zero.
  if (group.timeTakenCount > 0) {
    w.Key("avgMs").UInt64(RoundedDiv(group.timeTakenSum, group.timeTakenCount));
    WriteQuantileMs(ctx, "p95Ms", group.latency);
  }
  if (ctx.analysis->fieldCounts[kFieldBytesSent] > 0) w.Key("bytesOut").UInt64(group.bytesOut);
  w.EndObject();
}

void WriteEndpointHead(ReportContext& ctx, std::string_view url, const EndpointStats& endpoint) {
  JsonWriter& w = ctx.writer;
  w.Key("url").String(url).Key("requests").UInt64(endpoint.requests);
  // Follows the same rule as WriteGroupItem: no timed requests, no "avgMs" or "p95Ms".
  if (endpoint.timeTakenCount > 0) {
    w.Key("avgMs").UInt64(RoundedDiv(endpoint.timeTakenSum, endpoint.timeTakenCount));
    WriteQuantileMs(ctx, "p95Ms", endpoint.latency);
  }
  w.Key("errors5xx").UInt64(endpoint.classes[5]);
}

}  // namespace tarv
