/*
 * Calls the MCP route as a plain function with requests built by hand, so no socket is opened, and
 * checks the status, body and content type. The route takes its options from shared state that
 * ResetMcpHttpState sets. Each test passes the address of a local McpOptions there and sets it
 * back to null at the end, before that object goes away.
 */
#include "mcp/mcp_http.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv::net {
namespace {

HttpRequest Post(std::string body, std::string origin = "", std::string host = "127.0.0.1:7788") {
  HttpRequest request;
  request.method = "POST";
  request.path = "/mcp";
  request.body = std::move(body);
  // An empty origin leaves the header out altogether, as a client that is not a browser would.
  // Header names are stored in lower case.
  if (!origin.empty()) request.headers["origin"] = origin;
  request.headers["host"] = host;
  return request;
}

constexpr const char* kPing = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";

TEST(McpHttpRoute, AnswersEachCaseOfTheRoute) {
  // Null options mean that MCP is not served, which the route answers with 503.
  ResetMcpHttpState(nullptr);
  EXPECT_EQ(McpHttpRoute(Post(kPing)).status, 503);
  EXPECT_EQ(McpHttpRoute(Post(kPing)).body, R"({"error":"noMcp","detail":"this Tarv does not serve MCP"})");

  McpOptions options;
  ResetMcpHttpState(&options);
  HttpRequest get = Post("");
  get.method = "GET";
  const HttpResponse refused = McpHttpRoute(get);
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(refused.body,
            R"({"error":"methodNotAllowed","detail":"POST a JSON-RPC message; MCP over HTTP has no event stream"})");
  struct Case {
    HttpRequest request;
    int32_t status;
    std::string body;
  };
  // An Origin whose host or port differs from the Host header gets 403: port 7789 does not match
  // 7788. Without an Origin the Host can be anything. A notification has no answer to carry, so it
  // gives 202 with an empty body, while a JSON-RPC error such as a parse error travels in a 200.
  const Case cases[] = {
      {Post(kPing), 200, R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {Post(kPing, "http://127.0.0.1:7788"), 200, R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {Post(kPing, "https://localhost:7788"), 403, R"({"error":"badOrigin","detail":"https://localhost:7788"})"},
      {Post(kPing, "http://127.0.0.1:7789"), 403, R"({"error":"badOrigin","detail":"http://127.0.0.1:7789"})"},
      {Post(kPing, "null"), 403, R"({"error":"badOrigin","detail":"null"})"},
      {Post(kPing, "null", "null"), 200, R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {Post(kPing, "", "anything"), 200, R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {Post(""), 400, R"({"error":"messageRequired","detail":"the body is one JSON-RPC message"})"},
      {Post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), 202, ""},
      {Post("{"), 200,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: expected a key at byte 1"}})"},
  };
  for (const Case& c : cases) {
    const HttpResponse response = McpHttpRoute(c.request);
    EXPECT_EQ(response.status, c.status) << c.request.body << " " << c.request.Header("origin");
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.contentType, "application/json; charset=utf-8");
  }
  ResetMcpHttpState(nullptr);
}

TEST(McpHttpRoute, TheHtmlFormIsOffOverHttp) {
  McpOptions options;
  options.allowWrite = false;
  ResetMcpHttpState(&options);
  const HttpResponse response = McpHttpRoute(Post(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"tarv_report","arguments":{"path":"/x","format":"html","out":"/tmp/x.html"}}})"));
  EXPECT_EQ(response.status, 200);
  // The refusal is a tool result, so the HTTP status stays 200 and only the body tells of it.
  EXPECT_NE(response.body.find("writing files is off"), std::string::npos);
  ResetMcpHttpState(nullptr);
}

}  // namespace
}  // namespace tarv::net
