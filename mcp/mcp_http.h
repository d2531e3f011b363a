#pragma once

// MCP over HTTP: POST /mcp carries one JSON-RPC message; a network role holds
// one MCP state that answers them one at a time.

#include <memory>
#include <mutex>

#include "mcp/mcp_server.h"
#include "net/http_message.h"

namespace tarv::net {

// The role's MCP options, the server built on them and the mutex that lets
// one message through at a time.
struct McpHttpState {
  explicit McpHttpState(const McpOptions& roleOptions) : options(roleOptions), server(&options) {}

  McpOptions options;
  McpServer server;
  std::mutex mutex;
};

// Replaces the role's MCP state; null drops it (the settings screen). A
// request still being answered keeps the state it started with.
void ResetMcpHttpState(const McpOptions* options);

HttpResponse McpHttpRoute(const HttpRequest& request);

}  // namespace tarv::net
