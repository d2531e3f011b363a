/*
 * Turns the kept search hits into one page and writes that page as JSON. SearchLines sorts
 * pointers to the stored lines, so the analysis stays untouched, then fetches and masks the text
 * of the page's lines alone. WriteSearchResult splits that masked text, so the fields and the
 * whole line show the same masking.
 */
#include "scan/search_result.h"

#include <map>

#include "core/json_writer.h"
#include "logs/lines/line_mask.h"
#include "scan/stored_lines.h"

namespace tarv {

const std::vector<std::string>& SearchHit::Columns() const {
  // Static, because the returned reference must outlive the call.
  static const std::vector<std::string> kNone;
  return columns != nullptr ? *columns : kNone;
}

std::vector<SearchHit> SearchLines(const Analysis& analysis, const SourceSet* sources, size_t skip,
                                   size_t limit, bool mask) {
  std::vector<const StoredLine*> lines;
  lines.reserve(analysis.searchHits.size());
  for (const StoredLine& line : analysis.searchHits) lines.push_back(&line);
  SortStoredLines(lines);

  std::vector<SearchHit> hits;
  std::map<uint64_t, ColumnList> shared;  // one list per schema met on the page
  for (size_t i = skip; i < lines.size() && hits.size() < limit; ++i) {
    const StoredLine& line = *lines[i];
    SearchHit& hit = hits.emplace_back();
    hit.file = DisplayFileName(sources, line.sourceIndex);
    hit.lineNumber = line.lineNumber;
    hit.offset = line.offset;
    auto schema = analysis.lineSchemas.find(line.schemaId);
    if (schema != analysis.lineSchemas.end()) {
      // The first hit of a schema finds a null entry and copies the column names; later hits share
      // that copy, which lives as long as a hit holds it.
      ColumnList& list = shared[line.schemaId];
      if (list == nullptr) list = std::make_shared<const std::vector<std::string>>(schema->second);
      hit.columns = list;
    }
    hit.text = MaskLineFields(StoredLineText(analysis, sources, line), hit.Columns(), mask);
  }
  return hits;
}

std::string WriteSearchResult(std::string_view query, uint64_t total, uint64_t skipped,
                              const std::vector<SearchHit>& hits) {
  JsonWriter w{};
  // With 120 matches, 50 skipped and 50 returned, nextSkip is 100; the page from there returns 20,
  // reaches 120 and has no nextSkip.
  const uint64_t next = skipped + hits.size();
  w.BeginObject(false).Key("query").String(query).Key("total").UInt64(total);
  w.Key("skipped").UInt64(skipped).Key("returned").UInt64(hits.size());
  if (total > next) w.Key("nextSkip").UInt64(next);
  w.KeyCString("timezone", "UTC").Key("lines").BeginArray(false);
  for (const SearchHit& hit : hits) {
    w.BeginObject(false).KeyString("file", hit.file).Key("line").UInt64(hit.lineNumber);
    w.Key("fields").BeginObject(true);
    const std::vector<std::string>& columns = hit.Columns();
    std::vector<std::string_view> values = SplitLine(hit.text, columns);
    for (size_t i = 0; i < values.size(); ++i) {
      if (i < columns.size()) {
        w.Key(columns[i]);
      } else {
        // Numbered from 1 over the whole line: with three columns, the fourth value is "#4".
        w.Key("#" + std::to_string(i + 1));
      }
      w.String(values[i]);
    }
    w.EndObject().KeyString("text", hit.text).EndObject();
  }
  w.EndArray().EndObject();
  return w.TakeText();
}

}  // namespace tarv
