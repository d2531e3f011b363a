#include "mcp/mcp_http.h"

#include <mutex>
#include <string>
#include <utility>

#include "report/service/analysis_turns.h"

namespace tarv::net {
namespace {

std::mutex stateLock;
std::shared_ptr<McpHttpState> mcpHttpState;

std::shared_ptr<McpHttpState> CurrentState() {
  std::lock_guard<std::mutex> hold(stateLock);
  return mcpHttpState;
}

}  // namespace

void ResetMcpHttpState(const McpOptions* options) {
  std::shared_ptr<McpHttpState> fresh = options != nullptr ? std::make_shared<McpHttpState>(*options) : nullptr;
  std::lock_guard<std::mutex> hold(stateLock);
  mcpHttpState = std::move(fresh);
}

HttpResponse McpHttpRoute(const HttpRequest& request) {
  if (request.method != "POST") {
    return JsonErrorResponse(405, "methodNotAllowed", "POST a JSON-RPC message; MCP over HTTP has no event stream");
  }
  const std::string origin = request.Header("origin");
  if (!origin.empty()) {
    const size_t scheme = origin.find("://");
    const std::string_view named =
        scheme == std::string::npos ? std::string_view(origin) : std::string_view(origin).substr(scheme + 3);
    if (named != request.Header("host")) return JsonErrorResponse(403, "badOrigin", origin);
  }
  if (request.body.empty() && !request.bodyTooLarge) {
    return JsonErrorResponse(400, "messageRequired", "the body is one JSON-RPC message");
  }
  const std::shared_ptr<McpHttpState> state = CurrentState();
  if (!state) return JsonErrorResponse(503, "noMcp", "this Tarv does not serve MCP");
  // The same bound as on standard input, whatever the body limit of the key;
  // a body declared past it is answered from the head and never taken.
  if (request.bodyTooLarge || request.body.size() > kMaxMcpMessageBytes) {
    HttpResponse tooLarge = JsonResponse(McpServer::MessageTooLargeAnswer());
    tooLarge.status = 413;
    return tooLarge;
  }
  // Every message waits for the one MCP server, and its tools analyse: it
  // takes an analysis turn, or is told to come again.
  const AnalysisTurn turn;
  if (!turn.Taken()) {
    HttpResponse busy = JsonErrorResponse(503, "busy", AnalysesBusySentence());
    busy.AddHeader("Retry-After", std::to_string(kAnalysisRetrySeconds));
    return busy;
  }
  std::string answer = state->server.HandleMessage(request.body);
  if (answer.empty()) {
    HttpResponse accepted;
    accepted.status = 202;
    accepted.contentType = "application/json; charset=utf-8";
    return accepted;
  }
  return JsonResponse(std::move(answer));
}

}  // namespace tarv::net
