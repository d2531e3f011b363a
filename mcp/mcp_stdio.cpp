#include <cstdio>
#include <memory>

#include "core/version.h"
#include "mcp/mcp_server.h"
#include "platform/standard_streams.h"

namespace tarv {
namespace {

constexpr size_t kReadBytes = 65536;

bool OnlyBlanks(std::string_view text, bool lineEnds) {
  for (char c : text) {
    if (c == ' ' || c == '\t' || (lineEnds && (c == '\r' || c == '\n'))) continue;
    return false;
  }
  return true;
}

// A failed write is dropped; the loop goes on reading.
void Send(const std::string& line) {
  if (!line.empty()) platform::WriteStandardOutput(line + '\n');
}

}  // namespace

int McpServer::RunStdio() {
  std::fprintf(stderr, "Tarv %s MCP server on stdio (protocol %s, and %s through initialize)\n", kVersion,
               "2026-07-28", "2025-11-25");
  std::string pending;
  size_t start = 0;    // the first byte of pending not yet handled
  size_t scanned = 0;  // bytes from start known to hold no line end
  bool dropping = false;  // inside a message that was too large
  const auto buffer = std::make_unique<char[]>(kReadBytes);
  for (;;) {
    const size_t end = pending.find('\n', start + scanned);
    if (end != std::string::npos) {
      std::string_view line(pending.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (dropping) {
        dropping = false;
      } else if (line.size() > kMaxMcpMessageBytes) {
        Send(MessageTooLargeAnswer());
      } else if (!OnlyBlanks(line, false)) {
        Send(HandleMessage(line));
      }
      start = end + 1;
      scanned = 0;
      continue;
    }
    pending.erase(0, start);
    start = 0;
    scanned = pending.size();
    // A message beyond the bound is refused and its bytes dropped up to the
    // next line end, so that no input decides how much memory the server
    // takes.
    if (pending.size() > kMaxMcpMessageBytes) {
      if (!dropping) Send(MessageTooLargeAnswer());
      dropping = true;
      pending.clear();
      scanned = 0;
    }
    const int64_t got = platform::ReadStandardInput(buffer.get(), kReadBytes);
    if (got <= 0) break;
    pending.append(buffer.get(), static_cast<size_t>(got));
  }
  if (!dropping && !OnlyBlanks(pending, true)) Send(HandleMessage(pending));
  return 0;
}

int RunMcpStdio(const McpOptions* options) {
  McpServer server(options);
  return server.RunStdio();
}

}  // namespace tarv
