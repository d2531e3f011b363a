/*
 * Hands JSON-RPC messages directly to an McpServer and checks the text it returns, with no
 * transport in between. The protocol table compares whole answers as exact text, so key order and
 * the spelling of numbers count; the tests with larger answers parse them and look at chosen
 * members. Most servers run on default options. The last test sets the sitePaths callback, which
 * changes the schemas the tools are listed with.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json.h"
#include "mcp/mcp_server.h"
#include "mcp/tools_list.h"

namespace tarv {
namespace {

std::string Answer(McpServer& server, std::string_view message) { return server.HandleMessage(message); }

// A bare member without outer braces, so that it can be spliced into a params object. It carries
// both the version and the client capabilities, because the table below shows a _meta with the
// version alone being refused with -32602.
constexpr const char* kMeta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";

struct Exchange {
  std::string request;
  std::string answer;  // "" for none
};

TEST(McpEngine, AnswersEveryProtocolCaseAsTheTableSays) {
  const Exchange cases[] = {
      {"not json", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: unexpected character at byte 0"}})"},
      {"[]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"},
      {"42", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"},
      {R"({"jsonrpc":"2.0","id":{"a":1}})",
       R"({"jsonrpc":"2.0","id":{"a":1},"error":{"code":-32600,"message":"Invalid request"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":3})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid request"}})"},
      {R"({"jsonrpc":"2.0","id":null})", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"},
      {R"({"jsonrpc":"2.0","params":{}})", ""},
      {R"({"jsonrpc":"2.0","method":"ping"})", ""},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", ""},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"tarv_explain","arguments":{"code":"500"}}})", ""},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request id"}})"},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request id"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[]})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"params must be an object"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: missing _meta io.modelcontextprotocol/clientCapabilities"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-11-25"}}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32022,"message":"Unsupported protocol version","data":{"supported":["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"],"requested":"2025-11-25"}}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":5}}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32022,"message":"Unsupported protocol version","data":{"supported":["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"],"requested":null}}})"},
      {R"({"jsonrpc":"2.0","id":"x","method":"Ping"})",
       R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"Method not found: Ping"}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{}})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"Invalid params: name is required"}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"tarv_explain","arguments":[]}})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"Invalid params: arguments must be an object"}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"tarv_Explain"}})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"Unknown tool: tarv_Explain"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":1.50,"method":"ping"})", R"({"jsonrpc":"2.0","id":1.50,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":1e3,"method":"ping"})", R"({"jsonrpc":"2.0","id":1e3,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":"a\u00e9","method":"ping"})", "{\"jsonrpc\":\"2.0\",\"id\":\"a\xc3\xa9\",\"result\":{}}"},
      {std::string(R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{)") + kMeta + "}}",
       R"({"jsonrpc":"2.0","id":7,"result":{"resultType":"complete","_meta":{"io.modelcontextprotocol/serverInfo":{"name":"tarv","version":"1.7.3"}}}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"tarv_explain","arguments":{}}})",
       R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"code is required, such as 500.19, 64, 0x80070005 or Timer_MinBytesPerSecond"}],"isError":true}})"},
  };
  // The version in _meta is checked before the capabilities: the 2025-11-25 case lacks both a
  // fitting version and the capabilities, and gets -32022, not -32602. That version is refused
  // here although the supported list names it, since the dated versions are agreed through
  // initialize. An unknown tool is a protocol error, but a known tool called without a needed
  // argument gives a normal result with isError set.
  McpOptions options;
  McpServer server(&options);
  // One server takes all the cases in turn, so a refused message must leave it able to answer the
  // next one.
  for (const Exchange& exchange : cases) {
    EXPECT_EQ(Answer(server, exchange.request), exchange.answer) << exchange.request;
  }
}

TEST(McpEngine, NegotiatesTheDatedVersionsAndAnswersInitializeInThePlainForm) {
  McpOptions options;
  McpServer server(&options);
  // Each pair is the params text and the version expected back. The two older dated versions are
  // echoed. The fallback is 2025-11-25 for an unknown date, for a number in place of a string, for
  // 2026-07-28 asked for through initialize, and for params that hold only _meta.
  const std::pair<std::string, std::string> versions[] = {
      {R"("protocolVersion":"2025-06-18")", "2025-06-18"}, {R"("protocolVersion":"2024-11-05")", "2024-11-05"},
      {R"("protocolVersion":"2026-07-28")", "2025-11-25"}, {R"("protocolVersion":"2020-01-01")", "2025-11-25"},
      {R"("protocolVersion":20250618)", "2025-11-25"},     {std::string(kMeta), "2025-11-25"},
  };
  for (const auto& [params, chosen] : versions) {
    JsonValue answer;
    std::string error;
    ASSERT_TRUE(ParseJson(Answer(server, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{)" + params + "}}"),
                          answer, error, false))
        << error;
    const JsonValue* result = answer.Find("result");
    // Stops the test here, because the checks below read through this pointer.
    ASSERT_NE(result, nullptr) << params;
    EXPECT_EQ(JsonValue::StringOr(result->Find("protocolVersion")), chosen) << params;
    // This holds for the kMeta case too: for initialize, a _meta in the request does not switch
    // the answer to the other form.
    EXPECT_EQ(result->Find("resultType"), nullptr) << "never the meta form";
    EXPECT_EQ(JsonToText(*result->Find("capabilities")), R"({"tools":{}})");
    EXPECT_EQ(JsonValue::StringOr(result->Find("serverInfo")->Find("title")), "Tarv");
    EXPECT_TRUE(JsonValue::StringOr(result->Find("instructions")).starts_with("Tarv analyses web server logs"));
  }
}

TEST(McpEngine, DiscoverIsAlwaysInTheMetaForm) {
  McpOptions options;
  McpServer server(&options);
  JsonValue answer;
  std::string error;
  // The request has no params and so no _meta, yet the answer must come in the form that ping
  // gives only when _meta is sent.
  ASSERT_TRUE(ParseJson(Answer(server, R"({"jsonrpc":"2.0","id":1,"method":"server/discover"})"), answer, error, false));
  const JsonValue& result = *answer.Find("result");
  // The size is asserted before members are read by index. Positions 0, 1 and 4 are pinned by key;
  // the two between them are left open.
  ASSERT_EQ(result.members.size(), 5u);
  EXPECT_EQ(result.members[0].key, "resultType");
  EXPECT_EQ(result.members[1].key, "supportedVersions");
  EXPECT_EQ(JsonToText(result.members[1].value),
            R"(["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"])");
  EXPECT_EQ(result.members[4].key, "_meta");
}

TEST(McpEngine, ListsTheBuiltInToolsUnchanged) {
  JsonValue builtIn;
  std::string error;
  ASSERT_TRUE(ParseJson(BuiltInToolsList(), builtIn, error, false)) << error;
  // The loop and the checks below index up to 10, so a shorter list has to end the test here.
  ASSERT_EQ(builtIn.items.size(), 11u);
  const char* names[] = {"tarv_overview", "tarv_advice",  "tarv_top",      "tarv_timeseries",
                         "tarv_inventory", "tarv_what_changed", "tarv_search", "tarv_explain",
                         "tarv_setup",     "tarv_settings", "tarv_report"};
  for (size_t i = 0; i < 11; ++i) {
    const JsonValue& tool = builtIn.items[i];
    EXPECT_EQ(JsonValue::StringOr(tool.Find("name")), names[i]);
    // The count and the two fixed positions pin the layout of a tool: a member added or moved
    // fails here, even if its content is right.
    ASSERT_EQ(tool.members.size(), 5u);
    EXPECT_EQ(tool.members[3].key, "inputSchema");
    EXPECT_EQ(tool.members[4].key, "annotations");
    // Index 10 is tarv_report, the one tool here that can write a file. It is therefore not marked
    // read-only and states destructiveHint, which the others leave out.
    const bool report = i == 10;
    EXPECT_EQ(JsonToText(tool.members[4].value),
              report ? R"({"readOnlyHint":false,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false})"
                     : R"({"readOnlyHint":true,"idempotentHint":true,"openWorldHint":false})");
  }
  // Index 8 is tarv_setup, which takes no arguments: its properties are empty and further ones are
  // ruled out.
  EXPECT_EQ(JsonToText(*builtIn.items[8].Find("inputSchema")), R"({"type":"object","properties":{},"additionalProperties":false})");
  EXPECT_EQ(JsonToText(*builtIn.items[2].Find("inputSchema")->Find("properties")->Find("limit")),
            R"({"type":"integer","minimum":1,"maximum":100,"description":"Number of rows, default 10"})");
  // The doubled backslashes belong to the C++ literal; the parsed description holds single ones.
  EXPECT_EQ(JsonValue::StringOr(builtIn.items[0].Find("inputSchema")->Find("properties")->Find("path")->Find("description")),
            "Full path to a web server log file or a folder of log files, for example "
            "C:\\inetpub\\logs\\LogFiles\\W3SVC1\\u_ex260913.log");

  McpOptions options;
  McpServer server(&options);
  JsonValue answer;
  // The cursor "x" was never handed out by the server. It has no effect: the whole list comes
  // back.
  ASSERT_TRUE(ParseJson(Answer(server, R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"x"}})"),
                        answer, error, false));
  // Both sides are written out from parsed values, so spacing does not matter but the order of
  // tools and keys does.
  EXPECT_EQ(JsonToText(*answer.Find("result")->Find("tools")), JsonToText(builtIn));
}

TEST(McpEngine, OnAServerEveryToolTakesASiteAndNoneRequiresAPath) {
  McpOptions options;
  // The callback returns no paths, so it is its presence, not a site it finds, that changes the
  // schemas.
  options.sitePaths = [](const std::string&) { return std::vector<std::string>(); };
  McpServer server(&options);
  JsonValue answer;
  std::string error;
  ASSERT_TRUE(ParseJson(Answer(server, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"), answer, error, false));
  const JsonValue& tools = *answer.Find("result")->Find("tools");
  ASSERT_EQ(tools.items.size(), 11u);
  for (const JsonValue& tool : tools.items) {
    const JsonValue& schema = *tool.Find("inputSchema");
    const JsonValue& properties = *schema.Find("properties");
    // The next line calls back(), which must not be reached on an empty list.
    ASSERT_FALSE(properties.members.empty());
    EXPECT_EQ(properties.members.back().key, "site") << JsonValue::StringOr(tool.Find("name"));
    // A schema may have no required list at all, which also satisfies the rule that path is not
    // demanded.
    if (const JsonValue* required = schema.Find("required")) {
      for (const JsonValue& name : required->items) EXPECT_NE(name.text, "path");
    }
  }
  // Dropping path must leave the other demands in place: tarv_top at index 2 still needs list, and
  // tarv_what_changed at index 5 still needs compare.
  EXPECT_EQ(JsonToText(*tools.items[2].Find("inputSchema")->Find("required")), R"(["list"])");
  EXPECT_EQ(JsonToText(*tools.items[5].Find("inputSchema")->Find("required")), R"(["compare"])");
}

}  // namespace
}  // namespace tarv
