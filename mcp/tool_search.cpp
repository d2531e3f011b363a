/*
 * Searches log lines and explains codes. ToolSearch turns its arguments into a query and a source
 * set, scans under the analysis lock, collects the hits and parses their JSON text back into
 * members of the answer. It does not go through GetReport, so it reads no site or window
 * arguments; time bounds belong in the query text. ToolExplain needs neither logs nor lock.
 */
#include <mutex>
#include <utility>

#include "analysis/analysis.h"
#include "logs/query/query.h"
#include "mcp/mcp_server.h"
#include "mcp/tool_error.h"
#include "mcp/tool_json.h"
#include "mcp/tool_sources.h"
#include "report/texts/explain.h"
#include "scan/search_page.h"
#include "scan/search_result.h"

namespace tarv {

void McpServer::ToolSearch(JsonValue& out, const JsonValue& arguments) {
  const std::string* text = StringMember(arguments, "query");
  if (text == nullptr || text->empty()) {
    throw ToolError{"query is required, for example: status:5xx url:/api/* from:07:00 to:07:20"};
  }
  int64_t limit = 50;
  // A missing limit keeps 50, but one of the wrong type or out of range is refused, not replaced
  // by the default.
  if (const JsonValue* given = arguments.Find("limit"); given != nullptr && !WholeNumberIn(*given, 1, 500, limit)) {
    throw ToolError{"limit must be between 1 and 500"};
  }
  // Bounded so that skip + limit stays a count the scan can hold.
  int64_t skip = 0;
  if (const JsonValue* given = arguments.Find("skip"); given != nullptr && !WholeNumberIn(*given, 0, 1e15, skip)) {
    throw ToolError{"skip must be 0 or more"};
  }
  Query query;
  std::string error;
  if (!ParseQuery(*text, query, error)) throw ToolError{"search: " + error};
  const std::vector<std::string> paths = PathsArgument(arguments, "path", "paths");
  if (paths.empty()) {
    throw ToolError{
        "path is required: the full path to a web server log file or a folder of log files (or paths: a list of "
        "them)"};
  }
  SourceSet set;
  BuildToolSources(paths, set, "");
  query.maskPersonal = options_->mask;
  ScanOptions options = options_->scan;
  // The options are a copy, so the pointer to this call's query does not reach the server's own.
  // The query must outlive the scan.
  options.search = &query;
  Analysis analysis;
  ScanStats stats;
  const std::string joined = JoinPathNames(set);
  {
    // Held for the scan alone and released by the guard on a throw as well; collecting and writing
    // the hits happens after it.
    std::lock_guard<std::mutex> analysing(analysisLock_);
    if (!AnalyzeSearchPage(set, options, static_cast<uint64_t>(skip), static_cast<uint64_t>(limit), analysis,
                           stats, error)) {
      throw ToolError{"cannot read " + joined + ": " + error};
    }
  }
  const std::vector<SearchHit> hits =
      SearchLines(analysis, &set, 0, static_cast<size_t>(limit), options_->mask);
  JsonValue result;
  // The writer returns text, so it is parsed again to place its members beside source.
  if (!ParseJson(WriteSearchResult(*text, analysis.searchMatches, static_cast<uint64_t>(skip), hits), result, error,
                 false)) {
    throw ToolError{"internal error reading the search result: " + error};
  }
  out = JsonValue::Object();
  JsonValue source = JsonValue::Object();
  JsonObjectSet(source, "path", TextValue(joined));
  JsonObjectSet(source, "timezone", TextValue("UTC"));
  JsonObjectSet(out, "source", std::move(source));
  for (JsonMember& member : result.members) out.members.push_back(std::move(member));
}

void McpServer::ToolExplain(JsonValue& out, const JsonValue& arguments) {
  const std::string* code = StringMember(arguments, "code");
  if (code == nullptr) throw ToolError{"code is required, such as 500.19, 64, 0x80070005 or Timer_MinBytesPerSecond"};
  // The kind is optional; an empty string stands for none.
  const std::string* kind = StringMember(arguments, "kind");
  std::string error;
  if (!ExplainCode(*code, kind != nullptr ? *kind : std::string(), texts_, out, error)) throw ToolError{error};
}

}  // namespace tarv
