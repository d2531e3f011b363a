/*
 * Adds findings to the report's list, puts the list in order, and answers small queries about the
 * scan and the analysis. When a finding is added, its code alone decides which source it counts as
 * read from, and that source decides the wholeFile mark. Sorting is a separate step over the
 * finished list, so it has to follow the last AddAdvice call.
 */
#include "report/advice/advice.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/hash.h"
#include "report/context.h"
#include "report/histograms.h"
#include "report/top_lists/ranking.h"

namespace tarv {

// Matches whole codes except for the prefixes "logging." and "server.". A code named nowhere here,
// such as "errors.failingUrl", falls through to kTables, so a new rule that reads from another
// source needs an entry.
ReadFrom FindingReadsFrom(std::string_view code) {
  if (code == "errors.serverErrorRate" || code == "overview.badMinutes" || code == "performance.slowerOverTime" ||
      code == "performance.slowerThanUsual" || code.starts_with("logging.") || code.starts_with("server.")) {
    return ReadFrom::kWindow;
  }
  if (code == "errors.concentratedClient" || code == "errors.oneAgent" || code == "clients.loadBalancerWithoutXff" ||
      code == "security.scannerAgents") {
    return ReadFrom::kDayTables;
  }
  if (code == "errors.httpSysServiceUnavailable" || code == "errors.appPoolAbandoned" ||
      code == "security.httpSysParseRejections") {
    return ReadFrom::kHttpErrTables;
  }
  return ReadFrom::kTables;
}

void AddAdvice(ReportContext& ctx, uint32_t severity, const char* code, const char* chapter,
               const char* analysis, std::vector<AdviceValue> values, bool countsAsSomethingWrong,
               const char* pciV4, const char* pciV321) {
  Advice advice;
  advice.severity = severity;
  advice.code = code;
  advice.chapter = chapter;
  advice.analysis = analysis;
  advice.values = std::move(values);
  advice.pciV4 = pciV4;
  advice.pciV321 = pciV321;
  advice.countsAsSomethingWrong = countsAsSomethingWrong;
  // Needs advice.code to be set already, and must run before the finding is moved into the list.
  advice.wholeFile = CoversWholeFiles(ctx, FindingReadsFrom(advice.code));
  ctx.advice.push_back(std::move(advice));
}

bool AdviceLess(const Advice& a, const Advice& b) {
  const int32_t severityA = static_cast<int32_t>(a.severity);
  const int32_t severityB = static_cast<int32_t>(b.severity);
  if (severityA != severityB) return severityA > severityB;
  return NameRanksFirst(a.code, b.code);
}

void SortAdvice(std::vector<Advice>& advice) { std::stable_sort(advice.begin(), advice.end(), AdviceLess); }

int64_t TimelineMinute(const MinuteTimeline& timeline, uint64_t index) {
  // The day comes from a lookup, so the days of a timeline need not be adjacent. With 1440 minutes
  // a day, index 1500 is minute 60 of the second entry in dayNumbers. The index must lie within
  // the days listed.
  return timeline.dayNumbers[index / kMinutesPerDay] * kMinutesPerDay +
         static_cast<int64_t>(index % kMinutesPerDay);
}

uint64_t GroupP95Ms(const GroupStats& group) { return SmallHistogramQuantile(group.latency, 0.95); }

const char* CommonFormatName(const ReportContext& ctx) {
  if (ctx.scan == nullptr || ctx.scan->sections.empty()) return "unknown";
  const char* first = ctx.scan->sections.front().format->name;
  for (const FieldsSection& section : ctx.scan->sections) {
    // Compares the text of the names, so equal names held at different addresses still count as
    // one format.
    if (std::strcmp(section.format->name, first) != 0) return "mixed";
  }
  return first;
}

AccessLogServer AccessLogServerOf(const ReportContext& ctx) {
  if (ctx.scan == nullptr || ctx.scan->sections.empty()) return AccessLogServer::None;
  // None means "no section seen yet" inside the loop; it cannot be mistaken for a W3C section,
  // because that returns at once.
  AccessLogServer found = AccessLogServer::None;
  for (const FieldsSection& section : ctx.scan->sections) {
    const LineFormat& format = *section.format;
    AccessLogServer server = AccessLogServer::Either;
    if (format.json != 0) {
      server = AccessLogServer::Nginx;
    } else if (format.custom != 0) {
      server = format.apacheFormat != 0 ? AccessLogServer::Apache : AccessLogServer::Nginx;
    } else if (format.ncsa == 0) {
      // One section that is neither JSON, custom nor NCSA settles the answer for the whole scan,
      // whatever the sections before it gave.
      return AccessLogServer::None;
    }
    // The first section sets the answer and any disagreement turns it into Either, which then
    // stays: Nginx followed by Apache gives Either, and a later Apache does not change it back.
    found = found == AccessLogServer::None || found == server ? server : AccessLogServer::Either;
  }
  return found;
}

uint64_t PortRequestCount(const ReportContext& ctx, uint16_t port) {
  // Ports are keyed by their two bytes, little-endian, as the analysis adds them.
  const char key[2] = {static_cast<char>(port & 0xFF), static_cast<char>(port >> 8)};
  // Both the hash and the two key bytes must be built the way the table was filled, or the lookup
  // misses. Port 443 is 0x01BB, so its key is the bytes BB 01 and its hash input is 444.
  const uint64_t* count = ctx.analysis->ports.Find(Fmix64(uint64_t{port} + 1), std::string_view(key, 2));
  return count == nullptr ? 0 : *count;
}

}  // namespace tarv
