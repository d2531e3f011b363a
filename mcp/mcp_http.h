#pragma once

// MCP over HTTP: POST /mcp carries one JSON-RPC message; a network role holds
// one MCP state that answers them, several at once.

#include <memory>

#include "mcp/mcp_server.h"
#include "net/http_message.h"

namespace tarv::net {

// The role's MCP options and the server built on them, which keeps its own
// locks.
struct McpHttpState {
  explicit McpHttpState(const McpOptions& roleOptions) : options(roleOptions), server(&options) {}

  McpOptions options;
  McpServer server;
};

// Replaces the role's MCP state; null drops it (the settings screen). A
// request still being answered keeps the state it started with.
void ResetMcpHttpState(const McpOptions* options);

HttpResponse McpHttpRoute(const HttpRequest& request);

}  // namespace tarv::net
