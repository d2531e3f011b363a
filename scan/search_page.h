#pragma once

// The scan behind one page of search matches: every match is counted, and
// matches are kept only as far as the page needs them.

#include <cstdint>
#include <string>

#include "analysis/analysis.h"
#include "logs/scan.h"
#include "scan/sources.h"

namespace tarv {

// Matches kept while a search counts its way to a page.
inline constexpr uint64_t kKeptSearchMatches = 10000;

// AnalyzeSources for the search of `options` whose page is `limit` matches
// from `skip`. Matches are kept up to the page's end but no further than
// kKeptSearchMatches, so a page past the last match costs what counting
// costs; a page that lies further in than that, before the last match, is
// reached by reading the sources again in the chunks of the first read,
// whose counts let each chunk keep only the page's matches. out.searchHits
// holds the page alone.
bool AnalyzeSearchPage(SourceSet& set, ScanOptions options, uint64_t skip, uint64_t limit, Analysis& out,
                       ScanStats& stats, std::string& error);

// Sets up the search hits that the analysis of the chunk of source
// options.sourceIndex starting at byte `from` keeps: the first
// options.searchLimit, or with options.searchPage those of the page; a chunk
// that read did not count keeps none.
void KeepSearchHits(const ScanOptions& options, uint64_t from, Analysis& analysis);

}  // namespace tarv
