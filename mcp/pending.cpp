/*
 * Fixed answers for the MCP route: 405 for a method other than POST, 503 for a POST, whose body is
 * not read.
 */
#include "mcp/mcp_http.h"

namespace tarv::net {

void ResetMcpHttpState(const McpRoleOptions*) {}

HttpResponse McpHttpRoute(const HttpRequest& request) {
  if (request.method != "POST") {
    return JsonErrorResponse(405, "methodNotAllowed",
                             "POST a JSON-RPC message; MCP over HTTP has no event stream");
  }
  return JsonErrorResponse(503, "noMcp", "this Tarv does not serve MCP");
}

}  // namespace tarv::net
