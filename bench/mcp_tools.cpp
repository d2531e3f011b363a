// The MCP tools on one large log, in this process: the first call (the log
// read and the report made), then calls per second answered from the cached
// report (overview, a top list) and search pages (a scan each). Beside it,
// bench/mcp_bench.sh times `tarv --report` on the same log.
//   mcp_tools LOG [seconds per case]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_args.h"
#include "core/json_writer.h"
#include "mcp/mcp_server.h"
#include "report/service/report_page.h"

namespace {

std::string Quoted(const std::string& text) {
  tarv::JsonWriter writer;
  writer.String(text);
  return writer.TakeText();
}

std::string Message(const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" +
         arguments + "}}";
}

// Seconds of one call; false, with the answer, when the tool failed.
bool Call(tarv::McpServer& server, const std::string& message, double& seconds, std::string& answer) {
  const auto start = std::chrono::steady_clock::now();
  answer = server.HandleMessage(message);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return answer.find("\"isError\":false") != std::string::npos;
}

void Rate(tarv::McpServer& server, const char* name, const std::string& message, double budget) {
  size_t calls = 0;
  double spent = 0;
  double longest = 0;
  while (spent < budget) {
    double seconds = 0;
    std::string answer;
    if (!Call(server, message, seconds, answer)) {
      std::fprintf(stderr, "%s failed: %.300s\n", name, answer.c_str());
      std::exit(1);
    }
    spent += seconds;
    longest = std::max(longest, seconds);
    ++calls;
  }
  std::printf("%-22s %10.1f calls/s  (%zu calls, slowest %.4f s)\n", name, static_cast<double>(calls) / spent, calls,
              longest);
}

}  // namespace

int main(int argc, char** argv) {
  if (!tarv::bench::CheckPositional(argc, argv, 1, 2, {2}, "mcp_tools LOG [SECONDS-PER-CASE]")) return 2;
  const std::string path = Quoted(argv[1]);
  const double budget = argc > 2 ? std::atof(argv[2]) : 5.0;
  tarv::McpOptions options;
  options.reportPage = tarv::LoadReportPage();
  tarv::McpServer server(&options);

  double first = 0;
  std::string answer;
  if (!Call(server, Message("tarv_overview", "{\"path\":" + path + "}"), first, answer)) {
    std::fprintf(stderr, "overview failed: %.300s\n", answer.c_str());
    return 1;
  }
  std::printf("first overview (uncached) %8.3f s\n", first);
  Rate(server, "overview (cached)", Message("tarv_overview", "{\"path\":" + path + "}"), budget);
  Rate(server, "top clients (cached)",
       Message("tarv_top", "{\"path\":" + path + ",\"list\":\"clients\",\"limit\":10}"), budget);
  Rate(server, "search page", Message("tarv_search", "{\"path\":" + path + ",\"query\":\"status:5xx\",\"limit\":50}"),
       budget);
  return 0;
}
