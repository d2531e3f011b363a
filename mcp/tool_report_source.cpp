/*
 * Turns a tool's arguments into a report. GetReport gathers paths, or a site's paths when none are
 * given, adds the time window and masking, and asks the shared report service, passing the
 * server's job and locks. The result is a shared pointer to a const report, which callers read and
 * copy from. When no report is served, FailureMessage turns the result into the sentence thrown.
 */
#include "mcp/mcp_server.h"
#include "mcp/tool_error.h"
#include "mcp/tool_json.h"
#include "mcp/tool_sources.h"
#include "report/service/shared_reports.h"

namespace tarv {
namespace {

constexpr const char* kPathRequired =
    "path is required: the full path to a web server log file or a folder of log files (or paths: a list of them)";

// The tool's sentence for a report the service could not make.
std::string FailureMessage(const ReportResult& result) {
  // Tells the caller that the comparison failed, not the main paths.
  const std::string prefix = result.compareFailed ? "compare: " : "";
  switch (result.code) {
    case 2:
      return prefix + "cannot open a path: it does not exist or is not readable for this account: " + result.error;
    case 3:
      return prefix + "a folder contains no log files (searched two folder levels deep): " + result.error;
    case 4:
    case 5:
      if (result.summariesFailed) return prefix + "cannot read the summaries: " + result.cause;
      // Causes are matched by their exact text; one that is not known here ends in the general
      // sentence with the number of failed files.
      if (result.cause == "unrecognized format") {
        return prefix + result.failedNames +
               " is not a log Tarv reads: not W3C (IIS, ASP.NET Core) and not Apache or nginx (common, combined, "
               "vhost_combined).";
      }
      if (result.cause == "cannot read file") return prefix + "cannot read " + result.failedNames;
      return prefix + "none of the " + std::to_string(result.failedFiles) + " .log files in " + result.failedNames +
             " could be read as a web server log";
    default:
      return "internal error reading the report: " + result.error;
  }
}

}  // namespace

// An empty list stands for no site lookup, no name given or no paths found; GetReport tells these
// apart when it words its error.
std::vector<std::string> McpServer::SitePathsArgument(const JsonValue& arguments, std::string_view member) const {
  if (!options_->sitePaths) return {};
  const std::string* site = StringMember(arguments, member);
  if (site == nullptr || site->empty()) return {};
  return options_->sitePaths(*site);
}

std::shared_ptr<const JsonValue> McpServer::GetReport(const JsonValue& arguments, ReportParts parts) {
  ReportRequest request;
  // The inventory goes along with each request because ReportSourceInfo takes the period of the
  // answer from it.
  request.parts = parts | ChapterParts({"inventory"});
  request.paths = PathsArgument(arguments, "path", "paths");
  request.comparePaths = PathsArgument(arguments, "compare", "comparePaths");
  // Explicit paths win: a site is looked up only when they are absent.
  if (request.paths.empty()) request.paths = SitePathsArgument(arguments, "site");
  if (request.comparePaths.empty()) request.comparePaths = SitePathsArgument(arguments, "compareSite");
  if (request.paths.empty()) {
    if (!options_->sitePaths) throw ToolError{kPathRequired};
    if (const JsonValue* site = arguments.Find("site")) {
      throw ToolError{"this server does not collect a site called " + JsonValue::StringOr(site)};
    }
    throw ToolError{"site or path is required: a site this server collects, or a path it can read"};
  }
  ParseWindowArguments(arguments, request.from, request.to);
  request.masked = options_->mask;
  ReportResult result;
  if (ServeSharedReport(job_, cacheLock_, analysisLock_, result, request) != SharedReport::Served)
    throw ToolError{FailureMessage(result)};
  return result.report;
}

}  // namespace tarv
