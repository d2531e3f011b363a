/*
 * Turns one JSON-RPC message into the text of its answer, or into an empty string when none is
 * due. HandleMessage parses the message, checks its envelope and protocol version, then picks the
 * method; tool calls go on through CallTool to DispatchTool. Answers are built by ResultAnswer and
 * ErrorAnswer. The constructor fills the tool list and the texts once, before a message can
 * arrive, and the code here only reads the tool list afterwards. A client names its protocol
 * version either in the _meta of a request or through initialize, and the two ways accept
 * different versions.
 */
#include "mcp/mcp_server.h"

#include <utility>

#include "core/version.h"
#include "mcp/tool_error.h"
#include "mcp/tool_json.h"
#include "mcp/tools_list.h"
#include "report/texts/english_texts.h"

namespace tarv {
namespace {

constexpr const char* kMetaVersion = "2026-07-28";
// The order matters: Initialize falls back to the first entry, so a new preferred version belongs
// at the front.
constexpr const char* kDatedVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
constexpr const char* kWebsite = "https://www.kelvo.net/tarv";
constexpr const char* kInstructions =
    "Tarv analyses web server logs (IIS and ASP.NET Core W3C, Apache and nginx) on this machine, read-only. "
    "Start with tarv_overview for a log file. Use tarv_advice for findings with what to do, tarv_top for "
    "ranked lists, tarv_timeseries for how a metric moved over time, tarv_inventory for what the log contains "
    "and cannot tell, tarv_report for a whole chapter, and tarv_what_changed to compare a period with an "
    "earlier one (for example today against yesterday, or after a deploy). Use tarv_search to read the log "
    "lines themselves, for example the requests behind a finding. Use tarv_explain for what a status with IIS "
    "substatus (500.19), a Win32 code (64) or an HTTP.sys reason means and what to check; it needs no log. "
    "Every number is measured from the log; analyses the log cannot support say why (for example a missing "
    "field). Times are UTC. A first call on a file reads it (about 1.5 s per 10 GB); later calls on the same "
    "unchanged file are instant.";
constexpr const char* kCapabilitiesMember = "io.modelcontextprotocol/clientCapabilities";

// One constant object shared by all callers. It is static because HandleMessage and CallTool keep
// a pointer to it in place of absent params or arguments, which must outlive this call.
const JsonValue& EmptyObject() {
  static const JsonValue empty = JsonValue::Object();
  return empty;
}

JsonValue SupportedVersions() {
  JsonValue versions = JsonValue::Array();
  versions.items.emplace_back(std::string(kMetaVersion));
  for (const char* version : kDatedVersions) versions.items.emplace_back(std::string(version));
  return versions;
}

// The full form answers initialize; the short one, name and version only, goes into the _meta of
// results.
JsonValue ServerInfo(bool full) {
  JsonValue info = JsonValue::Object();
  JsonObjectSet(info, "name", JsonValue(std::string("tarv")));
  if (full) JsonObjectSet(info, "title", JsonValue(std::string(kProductName)));
  JsonObjectSet(info, "version", JsonValue(std::string(kVersion)));
  if (full) JsonObjectSet(info, "websiteUrl", JsonValue(std::string(kWebsite)));
  return info;
}

// Every element with an input schema gets the "site" property, and "path"
// stops being required: a server answers about a site it collects.
void AddSiteArgument(JsonValue& tools) {
  // The two parts of a schema are handled in whichever order they come. For example, required
  // ["path", "metric"] becomes ["metric"], and ["path"] alone leaves an empty array. An element
  // that is not an object, or has no object as inputSchema, stays as it was.
  for (JsonValue& tool : tools.items) {
    if (!tool.IsObject()) continue;
    for (JsonMember& member : tool.members) {
      if (member.key != "inputSchema" || !member.value.IsObject()) continue;
      for (JsonMember& part : member.value.members) {
        if (part.key == "properties") {
          JsonValue site = JsonValue::Object();
          JsonObjectSet(site, "type", JsonValue(std::string("string")));
          JsonObjectSet(site, "description",
                        JsonValue(std::string("A site this server collects, over all its machines, instead of a "
                                              "path: the name it has in IIS. /api/cluster/sites lists them.")));
          JsonObjectSet(part.value, "site", std::move(site));
        } else if (part.key == "required") {
          std::erase_if(part.value.items, [](const JsonValue& item) {
            return item.kind == JsonKind::String && item.text == "path";
          });
        }
      }
      break;
    }
  }
}

}  // namespace

JsonValue ServerCapabilities() {
  JsonValue capabilities = JsonValue::Object();
  JsonObjectSet(capabilities, "tools", JsonValue::Object());
  return capabilities;
}

// Keeps the pointer, not a copy, so the options must not be null and must outlive the server. The
// site argument is added after the parse because it edits the parsed list, and only when sitePaths
// is set.
McpServer::McpServer(const McpOptions* options) : options_(options), job_(std::make_unique<AnalysisJob>(options->scan)) {
  std::string error;
  ParseJson(BuiltInToolsList(), tools_, error, false);
  if (options_->sitePaths) AddSiteArgument(tools_);
  LoadEnglishTexts(texts_, options_->reportPage);
}

// A null id pointer is written as JSON null, for messages whose id could not be read or cannot be
// echoed. The data member appears only when given.
std::string McpServer::ErrorAnswer(const JsonValue* id, int code, const std::string& message,
                                   const JsonValue* data) {
  JsonWriter writer;
  writer.BeginObject(true);
  writer.KeyString("jsonrpc", "2.0");
  writer.Key("id");
  if (id != nullptr) {
    WriteJsonValue(writer, *id);
  } else {
    writer.Null();
  }
  writer.Key("error").BeginObject(true);
  writer.Key("code").Int64(code);
  writer.KeyString("message", message);
  if (data != nullptr) WriteJsonValue(writer.Key("data"), *data);
  writer.EndObject();
  writer.EndObject();
  return writer.TakeText();
}

// The id must not be null here, unlike in ErrorAnswer. With meta set, the result is rebuilt rather
// than extended, so that resultType comes first, then the members in their old order, then _meta.
std::string McpServer::ResultAnswer(const JsonValue* id, JsonValue result, bool meta) {
  if (meta) {
    JsonValue rebuilt = JsonValue::Object();
    JsonObjectSet(rebuilt, "resultType", JsonValue(std::string("complete")));
    for (JsonMember& member : result.members) rebuilt.members.push_back(std::move(member));
    JsonValue serverMeta = JsonValue::Object();
    JsonObjectSet(serverMeta, "io.modelcontextprotocol/serverInfo", ServerInfo(false));
    JsonObjectSet(rebuilt, "_meta", std::move(serverMeta));
    result = std::move(rebuilt);
  }
  JsonWriter writer;
  writer.BeginObject(true);
  writer.KeyString("jsonrpc", "2.0");
  WriteJsonValue(writer.Key("id"), *id);
  WriteJsonValue(writer.Key("result"), result);
  writer.EndObject();
  return writer.TakeText();
}

// Needs no server and no parsed message, so callers can use it without taking in the body; the id
// is therefore null. The text names the bound as 16777216 bytes.
std::string McpServer::MessageTooLargeAnswer() {
  return ErrorAnswer(
      nullptr, -32700,
      "Parse error: the message is larger than " + std::to_string(kMaxMcpMessageBytes) + " bytes", nullptr);
}

std::string McpServer::HandleMessage(std::string_view message) {
  JsonValue request;
  std::string error;
  if (!ParseJson(message, request, error, false)) {
    return ErrorAnswer(nullptr, -32700, "Parse error: " + error, nullptr);
  }
  if (!request.IsObject()) {
    return ErrorAnswer(nullptr, -32600, "Invalid request", nullptr);
  }
  const JsonValue* id = request.Find("id");
  const JsonValue* method = request.Find("method");
  // Without a usable method, the presence of an id decides between an error and silence.
  if (method == nullptr || method->kind != JsonKind::String) {
    return id != nullptr ? ErrorAnswer(id, -32600, "Invalid request", nullptr) : std::string();
  }
  // This comes before the checks of params and version, so a notification gets no answer even when
  // those are wrong, and a tools/call without an id runs no tool.
  if (id == nullptr || id->kind == JsonKind::Null) return {};  // a notification
  // An id of another kind, such as an object or a boolean, is not echoed: the answer carries null
  // instead.
  if (id->kind != JsonKind::String && id->kind != JsonKind::Number) {
    return ErrorAnswer(nullptr, -32600, "Invalid request id", nullptr);
  }
  const JsonValue* params = request.Find("params");
  if (params == nullptr) {
    params = &EmptyObject();
  } else if (!params->IsObject()) {
    return ErrorAnswer(id, -32602, "params must be an object", nullptr);
  }
  const JsonValue* metaObject = params->Find("_meta");
  const JsonValue* metaVersion =
      metaObject != nullptr ? metaObject->Find("io.modelcontextprotocol/protocolVersion") : nullptr;
  // Presence alone counts: a version of the wrong kind still takes the _meta path and is refused
  // below.
  const bool meta = metaVersion != nullptr;
  const std::string& name = method->text;
  // Handled before the version check, because initialize settles the version from its own params
  // and ignores the one in _meta.
  if (name == "initialize") {
    return Initialize(id, *params);
  }
  if (meta) {
    // Only kMetaVersion passes. A _meta version of "2025-11-25" is refused here, although
    // initialize accepts it.
    if (metaVersion->kind == JsonKind::String && metaVersion->text == kMetaVersion) {
      if (metaObject->Find(kCapabilitiesMember) == nullptr) {
        return ErrorAnswer(id, -32602, std::string("Invalid params: missing _meta ") + kCapabilitiesMember,
                           nullptr);
      }
    } else {
      JsonValue data = JsonValue::Object();
      JsonObjectSet(data, "supported", SupportedVersions());
      JsonObjectSet(data, "requested",
                    metaVersion->kind == JsonKind::String ? JsonValue(metaVersion->text) : JsonValue());
      return ErrorAnswer(id, -32022, "Unsupported protocol version", &data);
    }
  }
  if (name == "server/discover") {
    JsonValue result = JsonValue::Object();
    JsonObjectSet(result, "supportedVersions", SupportedVersions());
    JsonObjectSet(result, "capabilities", ServerCapabilities());
    JsonObjectSet(result, "instructions", JsonValue(std::string(kInstructions)));
    // Always in the _meta form, even when the request named no version.
    return ResultAnswer(id, std::move(result), true);
  } else if (name == "ping") {
    return ResultAnswer(id, JsonValue::Object(), meta);
  } else if (name == "tools/list") {
    JsonValue result = JsonValue::Object();
    // Passed without a move, as later calls still need the list.
    JsonObjectSet(result, "tools", tools_);
    return ResultAnswer(id, std::move(result), meta);
  } else if (name == "tools/call") {
    return CallTool(id, *params, meta);
  }
  return ErrorAnswer(id, -32601, "Method not found: " + name, nullptr);
}

// A known dated version is given back as asked: "2025-03-26" yields "2025-03-26". An unknown,
// absent or non-string one yields "2025-11-25", leaving it to the client whether to go on.
std::string McpServer::Initialize(const JsonValue* id, const JsonValue& params) {
  std::string chosen = kDatedVersions[0];
  if (const JsonValue* asked = params.Find("protocolVersion"); asked != nullptr && asked->kind == JsonKind::String) {
    for (const char* version : kDatedVersions) {
      if (asked->text == version) chosen = version;
    }
  }
  JsonValue result = JsonValue::Object();
  JsonObjectSet(result, "protocolVersion", JsonValue(chosen));
  JsonObjectSet(result, "capabilities", ServerCapabilities());
  JsonObjectSet(result, "serverInfo", ServerInfo(true));
  JsonObjectSet(result, "instructions", JsonValue(std::string(kInstructions)));
  return ResultAnswer(id, std::move(result), false);
}

// Faults in the call itself (no name, arguments of the wrong kind, unknown tool) become JSON-RPC
// errors. A ToolError becomes an ordinary result with isError true, so the caller gets its message
// as content.
std::string McpServer::CallTool(const JsonValue* id, const JsonValue& params, bool meta) {
  const JsonValue* name = params.Find("name");
  if (name == nullptr || name->kind != JsonKind::String) {
    return ErrorAnswer(id, -32602, "Invalid params: name is required", nullptr);
  }
  const JsonValue* arguments = params.Find("arguments");
  if (arguments == nullptr) {
    arguments = &EmptyObject();
  } else if (!arguments->IsObject()) {
    return ErrorAnswer(id, -32602, "Invalid params: arguments must be an object", nullptr);
  }
  // Checked against the same list that tools/list hands out, so a name missing there never reaches
  // DispatchTool.
  bool known = false;
  for (const JsonValue& tool : tools_.items) {
    const JsonValue* toolName = tool.Find("name");
    if (toolName != nullptr && toolName->kind == JsonKind::String && toolName->text == name->text) known = true;
  }
  if (!known) {
    return ErrorAnswer(id, -32602, "Unknown tool: " + name->text, nullptr);
  }
  JsonValue item = JsonValue::Object();
  JsonObjectSet(item, "type", JsonValue(std::string("text")));
  JsonValue result = JsonValue::Object();
  JsonValue structured;
  try {
    DispatchTool(structured, name->text, *arguments);
    // The text must be made before structured is moved into the result below; both then carry the
    // same data.
    JsonObjectSet(item, "text", JsonValue(JsonToText(structured)));
    JsonValue content = JsonValue::Array();
    content.items.push_back(std::move(item));
    JsonObjectSet(result, "content", std::move(content));
    JsonObjectSet(result, "structuredContent", std::move(structured));
    JsonObjectSet(result, "isError", BoolValue(false));
  } catch (const ToolError& failure) {
    // Whatever the tool had already written to structured is dropped; the answer holds only the
    // message. Exceptions of other types are not caught here.
    JsonObjectSet(item, "text", JsonValue(failure.message));
    JsonValue content = JsonValue::Array();
    content.items.push_back(std::move(item));
    JsonObjectSet(result, "content", std::move(content));
    JsonObjectSet(result, "isError", BoolValue(true));
  }
  return ResultAnswer(id, std::move(result), meta);
}

}  // namespace tarv
