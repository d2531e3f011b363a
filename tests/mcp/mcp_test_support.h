#pragma once

// Calling one tool of a server the way a client does, and W3C logs with a
// request at chosen minutes.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "core/json.h"
#include "mcp/mcp_server.h"

namespace tarv::test {

struct ToolAnswer {
  bool isError = false;
  std::string text;     // the error message, or the compact result
  JsonValue structured;  // Null for an error
};

inline ToolAnswer CallTool(McpServer& server, std::string_view tool, std::string_view arguments) {
  const std::string text = server.HandleMessage(
      std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") + std::string(tool) +
      R"(","arguments":)" + std::string(arguments) + "}}");
  JsonValue answer;
  std::string error;
  ToolAnswer out;
  if (!ParseJson(text, answer, error, false) || answer.Find("result") == nullptr) {
    ADD_FAILURE() << "no result: " << text;
    return out;
  }
  const JsonValue& result = *answer.Find("result");
  out.isError = result.Find("isError")->boolean;
  out.text = result.Find("content")->items.at(0).Find("text")->text;
  if (const JsonValue* structured = result.Find("structuredContent")) out.structured = *structured;
  return out;
}

// Escapes a path for a JSON argument text.
inline std::string Quoted(const std::string& text) {
  JsonWriter writer;
  writer.String(text);
  return writer.TakeText();
}

inline constexpr const char* kW3cHead =
    "#Software: Microsoft Internet Information Services 10.0\n"
    "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port c-ip sc-status sc-bytes cs-bytes "
    "time-taken\n";

// One line at a minute counted from 2026-12-01 00:00 UTC.
inline std::string W3cLine(int minute, int status, int bytes, int millis, const char* url = "/a",
                           const char* query = "-") {
  char line[256];
  const int day = 1 + minute / 1440;
  std::snprintf(line, sizeof line, "2026-12-%02d %02d:%02d:00 10.0.0.1 GET %s %s 80 203.0.113.%d %d %d 100 %d\n",
                day, minute % 1440 / 60, minute % 60, url, query, 1 + minute % 7, status, bytes, millis);
  return line;
}

}  // namespace tarv::test
