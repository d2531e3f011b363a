#include "analysis/analysis.h"

namespace tarv {

void FlushFieldPresence(Analysis& a) {
  // Called whenever the fields of a record differ from the last one's, so a
  // test per field would be mispredicted: each count adds the pending records
  // or zero.
  const uint32_t mask = a.presenceMask;
  const uint64_t pending = a.presencePending;
  for (int b = 0; b < kFieldCount; ++b) a.fieldCounts[b] += pending & (0 - static_cast<uint64_t>((mask >> b) & 1));
  a.presencePending = 0;
}

void ClearKeyCaches(Analysis& a) {
  a.nodeCache = {};
  a.siteCache = {};
  a.hostCache = {};
  a.dayNodeCache = {};
  a.versionCache = {};
  a.referrerCache = {};
  a.portCache = {};
}

void ClearAnalysisCaches(Analysis& a) {
  a.dayDate = kNoDate;
  a.lastTime = std::numeric_limits<int64_t>::min();
  ClearKeyCaches(a);
}

}  // namespace tarv
