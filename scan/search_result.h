#pragma once

// A page of search hits read back from their files, masked and cut into
// named fields, and the search answer the command line, the API and the MCP
// server return.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "scan/sources.h"

namespace tarv {

// The column names of one line format. A format may have very many columns,
// so every hit of a page shares its format's one list.
using ColumnList = std::shared_ptr<const std::vector<std::string>>;

struct SearchHit {
  std::string file;  // DisplayFileName of the line's file
  uint64_t lineNumber = 0;
  uint64_t offset = 0;  // where the line begins in its file's (unpacked) bytes
  ColumnList columns;  // of the line's format; null when unknown
  std::string text;    // the raw line, masked; empty when unreadable

  // The columns, an empty list when unknown.
  const std::vector<std::string>& Columns() const;
};

// The kept search hits in listing order (file, then line number) from
// position `skip`, at most `limit` of them. Secret query values and card
// numbers are always masked; `mask` masks client addresses and user names
// too.
std::vector<SearchHit> SearchLines(const Analysis& analysis, const SourceSet* sources, size_t skip,
                                   size_t limit, bool mask);

// The search answer as pretty JSON (no newline at the end): the query, the
// matches counted, the page's position, "nextSkip" while more matches follow,
// and every hit with its fields named by its format's columns ("#n" beyond
// them).
std::string WriteSearchResult(std::string_view query, uint64_t total, uint64_t skipped,
                              const std::vector<SearchHit>& hits);

}  // namespace tarv
