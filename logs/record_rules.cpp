#include "logs/record_rules.h"

#include "analysis/analysis.h"
#include "core/hash.h"

namespace tarv {
namespace {

bool IsClientEnd(char c) { return c == ',' || c == '+' || c == ' '; }

}  // namespace

Slice FirstForwardedFor(Slice forwardedFor) {
  const char* p = forwardedFor.data;
  const char* end = p + forwardedFor.length;
  while (p < end && (*p == ' ' || *p == '+')) ++p;
  const char* start = p;
  while (p < end && !IsClientEnd(*p)) ++p;
  return Slice{start, static_cast<uint64_t>(p - start)};
}

void RejectLine(Analysis& analysis) {
  ++analysis.lines;
  ++analysis.badLines;
}

void FinishRecord(ParseState& state, Analysis& analysis) {
  LogRecord& record = state.records[state.count];
  // Hashed while the client's bytes are at hand; the lookup ahead of its
  // addition prefetches the slot.
  if (!record.client.empty()) record.clientHash = HashBytes(record.client.view());
  if (++state.count == kRecordBatch) FlushRecords(state, analysis);
}

}  // namespace tarv
