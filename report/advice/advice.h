#pragma once

// One finding of a report: what was found, how severe it is, where the
// evidence stands and the named values that fill its texts; the one order of
// the advice list; and the small queries several advice rules share.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarv {

struct ReportContext;
struct MinuteTimeline;
struct GroupStats;
enum class ReadFrom;

enum AdviceSeverity : uint32_t { kAdviceInfo = 0, kAdviceWarning = 1, kAdviceCritical = 2 };

// One named value: a count, a share or a text.
struct AdviceValue {
  std::string key;
  std::variant<uint64_t, double, std::string> value;
};

struct Advice {
  uint32_t severity = kAdviceInfo;
  std::string code;                 // "errors.serverErrorRate"
  const char* chapter = "";         // static text
  const char* analysis = "";        // static text
  std::vector<AdviceValue> values;  // in the rule's order
  const char* pciV4 = nullptr;      // PCI DSS v4.0 requirement, or null
  const char* pciV321 = nullptr;    // set exactly when pciV4 is
  bool countsAsSomethingWrong = false;
  // Found in tables that cover whole files where a window cut a summary.
  bool wholeFile = false;
};

// What a finding is read from: the day series, the logs as files or the
// server's own records (which a window cuts exactly); the rows of clients,
// user agents and status codes; the reasons, queues and clients of the
// HTTP.sys error logs; or the other tables.
ReadFrom FindingReadsFrom(std::string_view code);

// Appends one finding to ctx.advice; the values are moved in. Where a window
// cut a summary, a finding of anything but the day series, the logs
// themselves or the server's own records is marked wholeFile (one of HTTP.sys
// error logs only where error-log lines were cut). The texts of
// chapter, analysis and the PCI references are static and not copied.
void AddAdvice(ReportContext& ctx, uint32_t severity, const char* code, const char* chapter,
               const char* analysis, std::vector<AdviceValue> values, bool countsAsSomethingWrong,
               const char* pciV4 = nullptr, const char* pciV321 = nullptr);

// Most severe first (severities compared as signed numbers), then by code:
// bytewise, a prefix before the longer code.
bool AdviceLess(const Advice& a, const Advice& b);

// The final order of the list; equal findings keep the order they were added.
void SortAdvice(std::vector<Advice>& advice);

// The Unix minute of a timeline index.
int64_t TimelineMinute(const MinuteTimeline& timeline, uint64_t index);

// The 95th percentile of a node's, site's or host's latency.
uint64_t GroupP95Ms(const GroupStats& group);

// The line format name shared by every field section of the scan, "mixed"
// when they differ, "unknown" without sections.
const char* CommonFormatName(const ReportContext& ctx);

// The server that wrote the logs as far as their formats tell: none when a
// section is W3C (or there are none); nginx for its JSON lines and its
// log_format; Apache for its LogFormat; either for the common/combined family
// both write, or for a mix.
enum class AccessLogServer { None, Either, Nginx, Apache };
AccessLogServer AccessLogServerOf(const ReportContext& ctx);

// Requests the analysis counted on a server port; 0 when never seen.
uint64_t PortRequestCount(const ReportContext& ctx, uint16_t port);

}  // namespace tarv
