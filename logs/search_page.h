#pragma once

// The scan behind one page of search matches: every match is counted, and
// matches are kept only as far as the page needs them.

#include <cstdint>
#include <string>

#include "analysis/analysis.h"
#include "logs/scan.h"
#include "logs/sources.h"

namespace tarv {

// Matches kept while a search counts its way to a page.
inline constexpr uint64_t kKeptSearchMatches = 10000;

// AnalyzeSources for the search of `options` whose page is `limit` matches
// from `skip`. Matches are kept up to the page's end but no further than
// kKeptSearchMatches, so a page past the last match costs what counting
// costs; a page that lies further in than that, before the last match, is
// reached by reading the sources again.
bool AnalyzeSearchPage(SourceSet& set, ScanOptions options, uint64_t skip, uint64_t limit, Analysis& out,
                       ScanStats& stats, std::string& error);

}  // namespace tarv
