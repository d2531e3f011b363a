#include "analysis/analysis.h"

namespace tarv {

void FlushFieldPresence(Analysis& a) {
  uint32_t mask = a.presenceMask & ((1u << kFieldCount) - 1);
  for (int b = 0; b < kFieldCount; ++b) {
    if (mask & (1u << b)) a.fieldCounts[b] += a.presencePending;
  }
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
