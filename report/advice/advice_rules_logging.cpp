#include <cstdint>
#include <string>
#include <vector>

#include "logs/formats/w3c_fields.h"
#include "report/advice/advice_rules_internal.h"
#include "report/histograms.h"

namespace tarv::advice_rules {
namespace {

constexpr double kBadLinesWarnShare = 0.001;
constexpr uint64_t kClockSkewSeconds = 60;

// Fields whose absence the report names, in the order it names them, with
// what nginx's log_format and Apache's LogFormat call them.
struct UsefulField {
  FieldId field;
  const char* nginx;
  const char* apache;
};
constexpr UsefulField kUsefulFields[] = {{kFieldBytesSent, "$body_bytes_sent", "%b"},
                                         {kFieldBytesReceived, "$request_length", "%I"},
                                         {kFieldHost, "$host", "%{Host}i"}};

// |skew| of any 64-bit skew, INT64_MIN included.
uint64_t AbsoluteSkew(int64_t skew) {
  return skew < 0 ? uint64_t{0} - static_cast<uint64_t>(skew) : static_cast<uint64_t>(skew);
}

}  // namespace

// Access-log formats have no time-taken field but can carry a response time,
// named in the terms of the server that writes the format; W3C logs are told
// which field to add.
void MissingResponseTime(ReportContext& ctx) {
  if (ctx.validLines == 0 || ctx.fieldDeclared[kFieldTimeTaken]) return;
  const AccessLogServer server = AccessLogServerOf(ctx);
  if (server != AccessLogServer::None) {
    const char* code = server == AccessLogServer::Nginx    ? "logging.missingResponseTimeNginx"
                       : server == AccessLogServer::Apache ? "logging.missingResponseTimeApache"
                                                           : "logging.missingResponseTime";
    AddAdvice(ctx, kAdviceWarning, code, "logging", "fields", {TextValue("format", CommonFormatName(ctx))}, false);
  } else {
    AddAdvice(ctx, kAdviceWarning, "logging.missingTimeTaken", "logging", "fields",
              {TextValue("field", FieldName(kFieldTimeTaken))}, false);
  }
}

// The common/combined family is fixed and says nothing here; a format of
// nginx or Apache is told its own variables, a W3C log its fields.
void MissingFields(ReportContext& ctx) {
  const AccessLogServer server = AccessLogServerOf(ctx);
  if (ctx.validLines == 0 || server == AccessLogServer::Either) return;
  std::string missing;
  for (const UsefulField& useful : kUsefulFields) {
    if (ctx.fieldDeclared[useful.field]) continue;
    if (!missing.empty()) missing += ',';
    missing += server == AccessLogServer::Nginx    ? useful.nginx
               : server == AccessLogServer::Apache ? useful.apache
                                                   : FieldName(useful.field);
  }
  if (missing.empty()) return;
  AddAdvice(ctx, kAdviceInfo, "logging.missingFields", "logging", "fields",
            {TextValue("fields", std::move(missing))}, false);
}

void BadLines(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  if (a.badLines == 0) return;
  const double share = Ratio(a.badLines, a.lines);
  AddAdvice(ctx, share >= kBadLinesWarnShare ? kAdviceWarning : kAdviceInfo, "logging.badLines", "logging",
            "badLines", {CountValue("lines", a.badLines), ShareValue("share", share)}, false);
}

void OutOfOrder(ReportContext& ctx) {
  if (ctx.analysis->outOfOrder == 0) return;
  AddAdvice(ctx, kAdviceInfo, "logging.outOfOrder", "logging", "clock",
            {CountValue("lines", ctx.analysis->outOfOrder)}, false);
}

void SkewedClocks(ReportContext& ctx) {
  const std::vector<ClockSkew>& skews = ctx.input->clockSkews;
  const ClockSkew* worst = nullptr;
  uint64_t machines = 0;
  for (const ClockSkew& skew : skews) {
    const uint64_t size = AbsoluteSkew(skew.skewSeconds);
    if (size >= kClockSkewSeconds) ++machines;
    if (worst == nullptr || size > AbsoluteSkew(worst->skewSeconds)) worst = &skew;
  }
  if (worst == nullptr || AbsoluteSkew(worst->skewSeconds) < kClockSkewSeconds) return;
  AddAdvice(
      ctx, kAdviceWarning, "logging.clockSkew", "logging", "clock",
      {TextValue("machine", worst->machine), CountValue("seconds", AbsoluteSkew(worst->skewSeconds)),
       TextValue("direction", worst->skewSeconds > 0 ? "ahead" : "behind"), CountValue("machines", machines)},
      false, "10.6.1", "10.4");
}

void Gaps(ReportContext& ctx) {
  if (ctx.gaps.empty()) return;
  std::vector<AdviceValue> values{CountValue("gaps", ctx.gaps.size())};
  AppendLongestRun(ctx, ctx.gaps, values);
  AddAdvice(ctx, kAdviceWarning, "logging.gaps", "logging", "periodAndGaps", std::move(values), true);
}

}  // namespace tarv::advice_rules
