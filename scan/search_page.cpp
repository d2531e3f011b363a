/*
 * Gets one page of search matches with one read of the sources or two. The first read counts the
 * matches and keeps the early ones; if the page ends beyond those and starts before the last
 * match, its per-chunk counts become a SearchPage. The second read hands that page to
 * KeepSearchHits through the options, so each chunk knows its share.
 */
#include "scan/search_page.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "analysis/samples.h"
#include "scan/scan_driver.h"

namespace tarv {
namespace {

// The first read's chunks of every file it read, each with the matches before
// it in the order of the page: by file, then by line.
SearchPage PageOfFirstRead(const SourceSet& set, uint64_t skip, uint64_t end) {
  SearchPage page;
  page.skip = skip;
  page.end = end;
  page.chunks.resize(set.files.size());
  uint64_t before = 0;
  for (size_t i = 0; i < set.files.size(); ++i) {
    if (!set.files[i].readOk) continue;
    page.chunks[i] = set.files[i].stats.searchChunks;
    for (SearchChunk& chunk : page.chunks[i]) {
      // Chunks with 40, 0 and 25 matches get 0, 40 and 40 here, and the next file's first chunk
      // gets 65.
      chunk.before = before;
      before += chunk.matches;
    }
  }
  return page;
}

}  // namespace

void KeepSearchHits(const ScanOptions& options, uint64_t from, Analysis& analysis) {
  analysis.search = options.search;
  analysis.searchLimit = options.searchLimit;
  analysis.searchFrom = 0;
  const SearchPage* page = options.searchPage;
  if (page == nullptr) return;
  analysis.searchLimit = 0;
  if (options.sourceIndex >= page->chunks.size()) return;
  for (const SearchChunk& chunk : page->chunks[options.sourceIndex]) {
    if (chunk.from != from) continue;
    // For a page from 12000 to 12050, a chunk with 11990 matches before it passes over 10 and
    // keeps up to 50; one with 12020 before it passes over none and keeps up to 30.
    const uint64_t first = std::max(page->skip, chunk.before);
    if (first >= page->end) return;
    analysis.searchFrom = first - chunk.before;
    analysis.searchLimit = page->end - first;
    return;
  }
}

bool AnalyzeSearchPage(SourceSet& set, ScanOptions options, uint64_t skip, uint64_t limit, Analysis& out,
                       ScanStats& stats, std::string& error) {
  const uint64_t pageEnd = skip > std::numeric_limits<uint64_t>::max() - limit
                               ? std::numeric_limits<uint64_t>::max()
                               : skip + limit;
  options.searchLimit = std::min(pageEnd, kKeptSearchMatches);
  // The first read records its outcome in the set; the second starts afresh.
  SourceSet again;
  if (pageEnd > options.searchLimit) again = set;
  if (!AnalyzeSources(set, options, out, stats, error)) return false;
  if (pageEnd <= options.searchLimit || skip >= out.searchMatches) {
    // The skip can exceed the hits kept, as when it lies past the last match; the bound keeps the
    // erase inside the vector.
    const uint64_t before = std::min<uint64_t>(skip, out.searchHits.size());
    out.searchHits.erase(out.searchHits.begin(), out.searchHits.begin() + static_cast<ptrdiff_t>(before));
    DropUnusedLineTexts(out);
    return true;
  }
  const SearchPage page = PageOfFirstRead(set, skip, pageEnd);
  options.searchPage = &page;
  options.searchLimit = pageEnd - skip;
  set = std::move(again);
  return AnalyzeSources(set, options, out, stats, error);
}

}  // namespace tarv
