/*
 * Turns three categories of HTTP error lines into advice: service unavailable, abandoned requests
 * and parse rejections. Each rule takes its line count from ctx.httpErrByCategory and returns if
 * that is too low, then looks up a leading reason, queue or client in the httpErr tables. A lookup
 * can come back empty although lines were counted, so its result is checked before the front item
 * is read.
 */
#include <cstdint>
#include <vector>

#include "report/advice/advice_candidates.h"
#include "report/advice/advice_rules_internal.h"
#include "report/histograms.h"

namespace tarv::advice_rules {
namespace {

// A single line already gives a warning; from 1000 lines on it is critical.
constexpr uint64_t kUnavailableCriticalLines = 1000;
constexpr uint64_t kParseRejectionMinLines = 100;

// The queue name, or "-" when no queue counted any line of the category
// (logs without s-queuename).
std::string QueueName(const std::vector<RankedItem<HttpErrQueueStats>>& top) {
  return top.empty() ? std::string("-") : std::string(top.front().name);
}

}  // namespace

void HttpSysServiceUnavailable(ReportContext& ctx) {
  const HttpErrStats& h = ctx.analysis->httpErr;
  const uint64_t lines = ctx.httpErrByCategory[kHttpErrServiceUnavailable];
  if (lines == 0) return;
  std::vector<AdviceValue> values{CountValue("requests", lines)};
  const auto reason = TopUnavailableReason(h.reasons);
  // The reason and its first minute are added together or not at all.
  if (!reason.empty()) {
    values.push_back(TextValue("reason", std::string(reason.front().name)));
    // This is the first minute of the chosen reason; another reason of the category may have been
    // seen earlier.
    values.push_back(TextValue("firstSeen", FormatMinute(reason.front().payload->firstMinute)));
  }
  // Unlike the reason, the queue is always present, if only as "-".
  values.push_back(TextValue("queue", QueueName(TopUnavailableQueue(h.queues))));
  AddAdvice(ctx, lines >= kUnavailableCriticalLines ? kAdviceCritical : kAdviceWarning,
            "errors.httpSysServiceUnavailable", "errors", "httpSysRejections", std::move(values), true);
}

void AppPoolAbandoned(ReportContext& ctx) {
  const HttpErrStats& h = ctx.analysis->httpErr;
  const uint64_t lines = ctx.httpErrByCategory[kHttpErrAbandoned];
  // One line is enough, and the level stays a warning however many there are.
  if (lines == 0) return;
  std::vector<AdviceValue> values{CountValue("requests", lines),
                                  TextValue("queue", QueueName(TopAbandoningQueue(h.queues)))};
  const auto latest = LatestAbandonReason(h.reasons);
  if (!latest.empty())
    values.push_back(TextValue("lastSeen", FormatMinute(latest.front().payload->lastMinute)));
  AddAdvice(ctx, kAdviceWarning, "errors.appPoolAbandoned", "errors", "droppedConnections", std::move(values),
            true);
}

void HttpSysParseRejections(ReportContext& ctx) {
  const HttpErrStats& h = ctx.analysis->httpErr;
  const uint64_t lines = ctx.httpErrByCategory[kHttpErrParse];
  // Also covers zero lines; 99 rejections are still passed over in silence.
  if (lines < kParseRejectionMinLines) return;
  std::vector<AdviceValue> values{CountValue("requests", lines)};
  const auto client = TopParseRejectionClient(h.parseClients);
  if (!client.empty()) values.push_back(TextValue("topClient", std::string(client.front().name)));
  AddAdvice(ctx, kAdviceInfo, "security.httpSysParseRejections", "errors", "httpSysRejections",
            std::move(values), false);
}

}  // namespace tarv::advice_rules
