/*
 * Scans the sources once with a cap on kept matches, and a second time with the cap raised to the
 * page's end if the page needs it.
 */
#include "logs/search_page.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "logs/scan_driver.h"

namespace tarv {

bool AnalyzeSearchPage(SourceSet& set, ScanOptions options, uint64_t skip, uint64_t limit, Analysis& out,
                       ScanStats& stats, std::string& error) {
  // The sum saturates: skip 5 with the largest limit would otherwise wrap to 4.
  const uint64_t pageEnd = skip > std::numeric_limits<uint64_t>::max() - limit
                               ? std::numeric_limits<uint64_t>::max()
                               : skip + limit;
  options.searchLimit = std::min(pageEnd, kKeptSearchMatches);
  // The first read records its outcome in the set; the second starts afresh.
  SourceSet again;
  if (pageEnd > options.searchLimit) again = set;
  if (!AnalyzeSources(set, options, out, stats, error)) return false;
  // With skip 10000 and limit 50, 10000 counted matches leave the page empty and end here; 10001
  // need the second read.
  if (pageEnd <= options.searchLimit || skip >= out.searchMatches) return true;
  options.searchLimit = pageEnd;
  set = std::move(again);
  return AnalyzeSources(set, options, out, stats, error);
}

}  // namespace tarv
