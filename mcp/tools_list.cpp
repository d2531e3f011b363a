/*
 * Supplies the tool catalogue of the MCP server as one compiled-in JSON array, in which each entry
 * holds a name, a title, a description, an input schema and behaviour hints. Nothing is built or
 * read at run time: the function hands out a view of a string literal, so callers get the same
 * bytes on each call, need not free them and may keep the view for the life of the program. The
 * schemas refuse unknown arguments through additionalProperties, so a new argument has to be
 * declared here before a client that honours the schema will send it. The texts are also what an
 * assistant goes by when it picks a tool, so their wording affects behaviour.
 */
#include "mcp/tools_list.h"

namespace tarv {

// What an assistant sees in tools/list, byte for byte; the engine parses it
// once when a server object is made.
std::string_view BuiltInToolsList() {
  // The literal is raw, so C++ leaves its backslashes alone and only the JSON parser unescapes
  // them: C:\\inetpub below reaches a client as C:\inetpub. The text may hold quotes and
  // parentheses freely, but not the closing sequence of the literal itself. The descriptions of
  // paths, since, from and to are repeated word for word in six tools (overview, advice, top,
  // timeseries, inventory and report), so a change to one belongs in all six. tarv_report alone
  // has readOnlyHint false, because its html format writes a page to out. Entries are separated by
  // commas, with none after the last.
  return R"JSON([
{"name":"tarv_overview","title":"Overview of a log file","description":"Is something wrong, where, since when and who notices: the key numbers of a web server log (requests, error shares, response time percentiles, unique clients), availability per minute, Apdex and the urgent findings.","inputSchema":{"type":"object","properties":{
"path":{"type":"string","description":"Full path to a web server log file or a folder of log files, for example C:\\inetpub\\logs\\LogFiles\\W3SVC1\\u_ex260913.log"},
"paths":{"type":"array","items":{"type":"string"},"description":"Optional: more files or folders read together with path as one source, such as C:\\Windows\\System32\\LogFiles\\HTTPERR"},
"since":{"type":"string","description":"Optional: only the lines of this last stretch of time, such as 15m, 2h or 7d"},
"from":{"type":"string","description":"Optional: only lines from this UTC time on, such as 2026-09-12T07:00, a date, or 07:00 for today"},
"to":{"type":"string","description":"Optional: only lines up to this UTC time"}},"required":["path"],"additionalProperties":false},"annotations":{"readOnlyHint":true,"idempotentHint":true,"openWorldHint":false}},
{"name":"tarv_advice","title":"Findings and advice","description":"The findings for a log file, most severe first: a code, severity, the measured values, and in plain English what it means and what to do. Card numbers in URLs carry their PCI DSS requirement.","inputSchema":{"type":"object","properties":{
"path":{"type":"string","description":"Full path to a web server log file or a folder of log files"},
"paths":{"type":"array","items":{"type":"string"},"description":"Optional: more files or folders read together with path as one source, such as C:\\Windows\\System32\\LogFiles\\HTTPERR"},
"since":{"type":"string","description":"Optional: only the lines of this last stretch of time, such as 15m, 2h or 7d"},
"from":{"type":"string","description":"Optional: only lines from this UTC time on, such as 2026-09-12T07:00, a date, or 07:00 for today"},
"to":{"type":"string","description":"Optional: only lines up to this UTC time"},
"minSeverity":{"type":"string","enum":["info","warning","critical"],"description":"Leave out findings below this severity. Default info."}},"required":["path"],"additionalProperties":false},"annotations":{"readOnlyHint":true,"idempotentHint":true,"openWorldHint":false}},
{"name":"tarv_top","title":"Ranked list","description":"A ranked list from the log: slowest pages, where server time goes, URLs with server or client errors, status codes, top clients or subnets, bots, referring sites, landing pages, broken links, endpoints, file types, attack patterns, scanners, secrets or card numbers in URLs.","inputSchema":{"type":"object","properties":{
"path":{"type":"string","description":"Full path to a web server log file or a folder of log files"},
"paths":{"type":"array","items":{"type":"string"},"description":"Optional: more files or folders read together with path as one source, such as C:\\Windows\\System32\\LogFiles\\HTTPERR"},
"since":{"type":"string","description":"Optional: only the lines of this last stretch of time, such as 15m, 2h or 7d"},
"from":{"type":"string","description":"Optional: only lines from this UTC time on, such as 2026-09-12T07:00, a date, or 07:00 for today"},
"to":{"type":"string","description":"Optional: only lines up to this UTC time"},
"list":{"type":"string","enum":["slowestPages","timeHogs","serverErrorUrls","clientErrorUrls","statusCodes","clients","subnets","bots","referrers","landingPages","brokenLinks","endpoints","fileTypes","attackUrls","attackClients","scanners","secrets","cardNumberUrls"]},
"limit":{"type":"integer","minimum":1,"maximum":100,"description":"Number of rows, default 10"}},"required":["path","list"],"additionalProperties":false},"annotations":{"readOnlyHint":true,"idempotentHint":true,"openWorldHint":false}},
{"name":"tarv_timeseries","title":"Metric over time","description":"How one metric moved over the period of the log, in buckets of minutes (by default at most 96 points). Counts and bytes are summed per bucket; response time percentiles give the worst minute in each bucket.","inputSchema":{"type":"object","properties":{
"path":{"type":"string","description":"Full path to a web server log file or a folder of log files"},
"paths":{"type":"array","items":{"type":"string"},"description":"Optional: more files or folders read together with path as one source, such as C:\\Windows\\System32\\LogFiles\\HTTPERR"},
"since":{"type":"string","description":"Optional: only the lines of this last stretch of time, such as 15m, 2h or 7d"},
"from":{"type":"string","description":"Optional: only lines from this UTC time on, such as 2026-09-12T07:00, a date, or 07:00 for today"},
"to":{"type":"string","description":"Optional: only lines up to this UTC time"},
"metric":{"type":"string","enum":["requests","errors4xx","errors5xx","p50Ms","p95Ms","p99Ms","bytesOut","bytesIn"]},
"bucketMinutes":{"type":"integer","minimum":1,"maximum":1440,"description":"Bucket size in minutes; by default chosen so there are at most 96 points"}},"required":["path","metric"],"additionalProperties":false},"annotations":{"readOnlyHint":true,"idempotentHint":true,"openWorldHint":false}},
{"name":"tarv_inventory","title":"What the log contains","description":"Chapter 0 of the report: files, period, lines and bad lines, format and schema changes, which fields are logged and which are missing, what that makes impossible, and how to turn a field on.","inputSchema":{"type":"object","properties":{
"path":{"type":"string","description":"Full path to a web server log file or a folder of log files"},
"paths":{"type":"array","items":{"type":"string"},"description":"Optional: more files or folders read together with path as one source, such as C:\\Windows\\System32\\LogFiles\\HTTPERR"},
"since":{"type":"string","description":"Optional: only the lines of this last stretch of time, such as 15m, 2h or 7d"},
"from":{"type":"string","description":"Optional: only lines from this UTC time on, such as 2026-09-12T07:00, a date, or 07:00 for today"},
"to":{"type":"string","description":"Optional: only lines up to this UTC time"}},"required":["path"],"additionalProperties":false},"annotations":{"readOnlyHint":true,"idempotentHint":true,"openWorldHint":false}},
{"name":"tarv_what_changed","title":"What changed between two periods","description":"Compares a log period with an earlier one: requests per minute, error shares and response time percentiles before and after, the URLs that became slower, status codes and URLs with server errors that are new, endpoints that are new or no longer used, and the findings about the change. Periods of different length are compared per active minute and as shares.","inputSchema":{"type":"object","properties":{
"path":{"type":"string","description":"Full path to the log file or folder of the period to judge, for example today's log"},
"paths":{"type":"array","items":{"type":"string"},"description":"Optional: more files or folders for that period"},
"compare":{"type":"string","description":"Full path to the log file or folder of the earlier period, for example yesterday's log or the week before a deploy"},
"comparePaths":{"type":"array","items":{"type":"string"},"description":"Optional: more files or folders for the earlier period"}},"required":["path","compare"],"additionalProperties":false},"annotations":{"readOnlyHint":true,"idempotentHint":true,"openWorldHint":false}},
{"name":"tarv_search","title":"Search the log lines","description":"The log lines themselves that match a query, with file, line number and every field by name: to see what is behind a finding, such as the requests with a server error on one URL in a time window. All terms have to match: status:5xx or status:500,503; url:/api/* (a prefix, or * as wildcard); client:10.1.2.3 or ip:10.1.0.0/16; user:; method:POST; host:; ua:curl; ref:; query:; sub:; win32:; time>2s; time<100ms; from:07:00 to:07:20 or from:2026-09-12T07:00 (UTC); any other word or quoted text anywhere in the line; a - in front excludes a term.","inputSchema":{"type":"object","properties":{
"path":{"type":"string","description":"Full path to a web server log file or a folder of log files"},
"paths":{"type":"array","items":{"type":"string"},"description":"Optional: more files or folders searched together with path"},
"query":{"type":"string","description":"For example: status:5xx url:/api/* from:07:00 to:07:20"},
"limit":{"type":"integer","minimum":1,"maximum":500,"description":"Lines to return, default 50"},
"skip":{"type":"integer","minimum":0,"description":"Matching lines to skip first: nextSkip from the previous answer gives the next page"}},"required":["path","query"],"additionalProperties":false},"annotations":{"readOnlyHint":true,"idempotentHint":true,"openWorldHint":false}},
{"name":"tarv_explain","title":"Explain a code","description":"What a code from a web server log means and what to check: an HTTP status with or without IIS substatus (404.13, 500.19, 503), a Win32 code or HRESULT from sc-win32-status (64, 10054, 0x80070005), or a reason from an HTTP.sys error log (Timer_MinBytesPerSecond, QueueFull). Needs no log file. Each match has kind, code, meaning and, where there is something to do, do; Win32 codes also carry the Windows message.","inputSchema":{"type":"object","properties":{
"code":{"type":"string","description":"The code as it is in the log, for example 500.19, 64, 0x80070005 or Timer_ConnectionIdle"},
"kind":{"type":"string","enum":["status","win32","httperr"],"description":"Optional: which kind of code, when a number could be both a status and a Win32 code"}},"required":["code"],"additionalProperties":false},"annotations":{"readOnlyHint":true,"idempotentHint":true,"openWorldHint":false}},
{"name":"tarv_setup","title":"Is this machine finished?","description":"What this machine of Tarv is set up to do (look at one machine, collect from several web servers, be a web server, or only make reports), which steps of that choice are done and which are still open, and what each open step points at. Reads nothing from a log file; answers about this machine. Never returns a key.","inputSchema":{"type":"object","properties":{},"additionalProperties":false},"annotations":{"readOnlyHint":true,"idempotentHint":true,"openWorldHint":false}},
{"name":"tarv_settings","title":"Settings of this machine","description":"All settings of Tarv on this machine with the value that applies, whether that is a choice of the administrator or the default, and which of them can be tried out. Keys come back as set or missing, never as their value. To change one, use tarv --set <name> <value> or the settings screen.","inputSchema":{"type":"object","properties":{},"additionalProperties":false},"annotations":{"readOnlyHint":true,"idempotentHint":true,"openWorldHint":false}},
{"name":"tarv_report","title":"Report chapter","description":"The Tarv report as JSON: the contents (default), one chapter, or all of it. Per-minute series are left out unless includeSeries is true; use tarv_timeseries for those. With format csv one table comes back as CSV text, with format text a plain-English summary. With format html and an output path the full report is written as a self-contained HTML page, if the server was started with --allow-write. since, from and to limit every report tool to a time window.","inputSchema":{"type":"object","properties":{
"path":{"type":"string","description":"Full path to a web server log file or a folder of log files"},
"paths":{"type":"array","items":{"type":"string"},"description":"Optional: more files or folders read together with path as one source, such as C:\\Windows\\System32\\LogFiles\\HTTPERR"},
"since":{"type":"string","description":"Optional: only the lines of this last stretch of time, such as 15m, 2h or 7d"},
"from":{"type":"string","description":"Optional: only lines from this UTC time on, such as 2026-09-12T07:00, a date, or 07:00 for today"},
"to":{"type":"string","description":"Optional: only lines up to this UTC time"},
"chapter":{"type":"string","enum":["contents","inventory","overview","traffic","performance","errors","clients","applications","origin","bandwidth","security","logging","advice","all"]},
"includeSeries":{"type":"boolean"},
"format":{"type":"string","enum":["json","html","csv","text"],"description":"json (default); csv gives one table as CSV text; text a plain-English summary; html writes the page to out"},
"table":{"type":"string","description":"For format csv: advice (default, with the English text), skipped, or chapter.analysis such as errors.statusCodes or performance.slowestPages"},
"separator":{"type":"string","enum":[",",";","tab"],"description":"For format csv: the column separator, a comma by default. A semicolon or a tab is what Excel expects in a language that writes decimals with a comma"},
"out":{"type":"string","description":"For format html: full path of a new .html file"}},"required":["path"],"additionalProperties":false},"annotations":{"readOnlyHint":false,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}}
])JSON";
}

}  // namespace tarv
