#pragma once

// MCP over HTTP: POST /mcp carries one JSON-RPC message; a network role holds
// one MCP state that answers them one at a time.

#include <functional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "logs/scan.h"
#include "logs/sources.h"
#include "net/http_message.h"

namespace tarv::net {

// What a network role's start hands the MCP engine.
struct McpRoleOptions {
  std::string reportPage;
  bool mask = false;
  ScanOptions scan;
  // Set only in the server role: the summary files of a site.
  std::function<std::vector<std::string>(const std::string& site)> sitePaths;
  std::function<bool(SourceSet& sources, Analysis& analysis, ScanStats& stats, std::string& error)>
      loadSummaries;
};

// Replaces the role's MCP state; null drops it (the settings screen).
void ResetMcpHttpState(const McpRoleOptions* options);

HttpResponse McpHttpRoute(const HttpRequest& request);

}  // namespace tarv::net
