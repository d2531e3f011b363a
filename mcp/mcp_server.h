#pragma once

// The MCP server: JSON-RPC 2.0 messages, one per line on standard input or
// one per POST /mcp, answered by the engine and its eleven tools.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "logs/scan.h"
#include "report/service/report_service.h"

namespace tarv {

struct McpOptions {
  std::string reportPage;   // source of the English texts and of the HTML report
  bool allowWrite = false;  // tarv_report may create a new HTML file
  bool mask = false;        // reports and search lines mask clients and users too
  ScanOptions scan;
  // Set only in the server role: the store folders that hold a site's summaries.
  std::function<std::vector<std::string>(const std::string& site)> sitePaths;
  // The machine's set-up and settings documents; the caller provides them
  // because they belong to the layer above.
  std::function<std::string()> setupJson;
  std::function<std::string()> settingsJson;
};

class McpServer {
 public:
  explicit McpServer(const McpOptions* options);

  // Reads standard input until it ends; 0.
  int RunStdio();
  // Handles one whole message, from any number of threads at once; its
  // answer line, empty when it needs none. Only analyses wait for one
  // another: protocol messages and reports already made answer at once.
  std::string HandleMessage(std::string_view message);
  // The answer to a message past kMaxMcpMessageBytes.
  static std::string MessageTooLargeAnswer();

 private:
  static std::string ErrorAnswer(const JsonValue* id, int code, const std::string& message,
                                 const JsonValue* data);
  static std::string ResultAnswer(const JsonValue* id, JsonValue result, bool meta);
  std::string Initialize(const JsonValue* id, const JsonValue& params);
  std::string CallTool(const JsonValue* id, const JsonValue& params, bool meta);
  void DispatchTool(JsonValue& out, const std::string& name, const JsonValue& arguments);

  // The report of these arguments with the chapters a tool shows (and the
  // inventory, which names the source's period): from the cache when it holds
  // it, else made while no other analysis runs.
  std::shared_ptr<const JsonValue> GetReport(const JsonValue& arguments, ReportParts parts);
  std::vector<std::string> SitePathsArgument(const JsonValue& arguments, std::string_view member) const;

  void ToolOverview(JsonValue& out, const JsonValue& arguments);
  void ToolAdvice(JsonValue& out, const JsonValue& arguments);
  void ToolTop(JsonValue& out, const JsonValue& arguments);
  void ToolTimeseries(JsonValue& out, const JsonValue& arguments);
  void ToolInventory(JsonValue& out, const JsonValue& arguments);
  void ToolWhatChanged(JsonValue& out, const JsonValue& arguments);
  void ToolSearch(JsonValue& out, const JsonValue& arguments);
  void ToolExplain(JsonValue& out, const JsonValue& arguments);
  void ToolReport(JsonValue& out, const JsonValue& arguments);
  void WriteHtmlReport(JsonValue& out, const JsonValue& arguments);

  const McpOptions* options_;
  JsonValue tools_;
  JsonValue texts_;
  // One analysis at a time; the cache's lock is held only to look a report up
  // or to store one, never while one is made.
  std::mutex analysisLock_;
  std::mutex cacheLock_;
  std::unique_ptr<AnalysisJob> job_;  // the last four reports, most recently used first
};

// The largest message the server reads, on standard input and over HTTP.
inline constexpr size_t kMaxMcpMessageBytes = 16 * 1024 * 1024;

// Serves standard input and output with one server; 0.
int RunMcpStdio(const McpOptions* options);

// {"tools": {}}
JsonValue ServerCapabilities();

}  // namespace tarv
