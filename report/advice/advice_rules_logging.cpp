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

// Fields whose absence the report names, in the order it names them.
constexpr FieldId kUsefulFields[] = {kFieldBytesSent, kFieldBytesReceived, kFieldHost};

// |skew| of any 64-bit skew, INT64_MIN included.
uint64_t AbsoluteSkew(int64_t skew) {
  return skew < 0 ? uint64_t{0} - static_cast<uint64_t>(skew) : static_cast<uint64_t>(skew);
}

}  // namespace

// Access-log formats have no time-taken field but can carry a response time;
// other formats are told which field to add.
void MissingResponseTime(ReportContext& ctx) {
  if (ctx.validLines == 0 || ctx.fieldDeclared[kFieldTimeTaken]) return;
  if (AllSectionsNcsa(ctx)) {
    AddAdvice(ctx, kAdviceWarning, "logging.missingResponseTime", "logging", "fields",
              {TextValue("format", CommonFormatName(ctx))}, false);
  } else {
    AddAdvice(ctx, kAdviceWarning, "logging.missingTimeTaken", "logging", "fields",
              {TextValue("field", FieldName(kFieldTimeTaken))}, false);
  }
}

void MissingFields(ReportContext& ctx) {
  if (ctx.validLines == 0 || AllSectionsNcsa(ctx)) return;
  std::string missing;
  for (FieldId field : kUsefulFields) {
    if (ctx.fieldDeclared[field]) continue;
    if (!missing.empty()) missing += ',';
    missing += FieldName(field);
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
