#pragma once

// The analyses of the overview chapter, in the order the chapter writes
// them: the key numbers and the five questions, availability and Apdex, the
// comparisons that need more data, and what the servers themselves reported.

#include "report/context.h"

namespace tarv {

// "keyNumbers" and "fiveQuestions".
void WriteOverviewKeyNumbers(ReportContext& ctx);
void WriteOverviewFiveQuestions(ReportContext& ctx);

// "availability" with its worst stretches, and "apdex".
void WriteOverviewAvailability(ReportContext& ctx);
void WriteOverviewApdex(ReportContext& ctx);

// "serverEvents": events, deploys, certificates and worker processes of the
// agents' server context.
void WriteOverviewServerEvents(ReportContext& ctx);
// "workers" of "serverEvents": processor and memory of every application
// pool over the minutes from `from` to `to` (Unix seconds, both included).
void WriteWorkerAggregates(ReportContext& ctx, int64_t from, int64_t to);

// Some line carried a client address (c-ip or a forwarded one).
bool HasClientAddress(const ReportContext& ctx);

}  // namespace tarv
