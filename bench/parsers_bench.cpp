// Lines per second and bytes per second of the access-log, JSON-lines and
// custom-format line parsers on one core: the parser alone, and the parser
// with every record added to an analysis (AddRecord), as a scan does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "logs/formats/access_log_detect.h"
#include "logs/formats/custom_format.h"
#include "logs/formats/json_lines_detect.h"
#include "logs/formats/json_lines_parser.h"
#include "logs/formats/ncsa_parser.h"

namespace {

using LineParser = void (*)(tarv::ParseState&, tarv::Slice, uint64_t, tarv::LineFormat&, tarv::Analysis&);

constexpr int kLines = 20000;

// The values of one generated request: a busy site with a thousand clients,
// a few hundred paths and a new second every 25 lines.
struct Request {
  char client[16];
  char path[48];
  // time and iso are exactly as long as their texts with the closing zero, 26 + 1 and 25 + 1
  // characters; snprintf would cut a longer form.
  char time[27];
  char iso[26];
  int status;
  int bytes;
  char seconds[8];
  const char* agent;
};

// Works out each value from the line number alone, so the three log texts hold the same requests
// and every run measures the same input.
Request MakeRequest(int i) {
  static const char* const kAgents[] = {
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 "
      "Safari/537.36",
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148",
      "curl/8.4.0",
      "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
  };
  static const int kStatuses[] = {200, 200, 200, 200, 304, 404, 200, 302, 500, 200};
  Request r;
  const int client = (i * 7919) % 1000;
  std::snprintf(r.client, sizeof(r.client), "10.%d.%d.%d", client / 250, client % 250, (i / 1000) % 250);
  std::snprintf(r.path, sizeof(r.path), "/shop/item/%d?id=%d&page=%d", (i * 31) % 300, i % 977, i % 5);
  const int second = i / 25;
  std::snprintf(r.time, sizeof(r.time), "14/Dec/2026:%02d:%02d:%02d -0500", 10 + second / 3600,
                second / 60 % 60, second % 60);
  std::snprintf(r.iso, sizeof(r.iso), "2026-12-14T%02d:%02d:%02d-05:00", 10 + second / 3600, second / 60 % 60,
                second % 60);
  r.status = kStatuses[i % 10];
  r.bytes = 200 + (i * 37) % 90000;
  std::snprintf(r.seconds, sizeof(r.seconds), "%d.%03d", i % 3, (i * 13) % 1000);
  r.agent = kAgents[i % 4];
  return r;
}

std::string CombinedLines() {
  std::string text;
  // Must hold the longest line: a cut one would lose its newline and run into the next line in
  // SplitLines.
  char line[512];
  for (int i = 0; i < kLines; ++i) {
    Request r = MakeRequest(i);
    std::snprintf(line, sizeof(line),
                  "%s - - [%s] \"GET %s HTTP/1.1\" %d %d \"https://www.example.test/start\" \"%s\" %s\n",
                  r.client, r.time, r.path, r.status, r.bytes, r.agent, r.seconds);
    text += line;
  }
  return text;
}

// The values go in without escaping, which holds only as long as MakeRequest makes no quotes or
// backslashes.
std::string JsonLines() {
  std::string text;
  char line[768];
  for (int i = 0; i < kLines; ++i) {
    Request r = MakeRequest(i);
    std::snprintf(line, sizeof(line),
                  "{\"time_local\":\"%s\",\"remote_addr\":\"%s\",\"remote_user\":\"\",\"request\":\"GET %s "
                  "HTTP/1.1\",\"status\":\"%d\",\"body_bytes_sent\":\"%d\",\"request_time\":\"%s\","
                  "\"http_referer\":\"https://www.example.test/start\",\"http_user_agent\":\"%s\","
                  "\"http_x_forwarded_for\":\"\",\"host\":\"www.example.test\"}\n",
                  r.time, r.client, r.path, r.status, r.bytes, r.seconds, r.agent);
    text += line;
  }
  return text;
}

// CustomLines writes this layout by hand, field by field, so a change to one needs the same change
// in the other.
const char kCustomFormat[] =
    "$time_iso8601 $remote_addr $remote_user \"$request\" $status $body_bytes_sent rt=${request_time} "
    "up=$upstream_addr \"$http_referer\" \"$http_user_agent\" \"$http_x_forwarded_for\" $host:$server_port";

std::string CustomLines() {
  std::string text;
  char line[512];
  for (int i = 0; i < kLines; ++i) {
    Request r = MakeRequest(i);
    std::snprintf(
        line, sizeof(line),
        "%s %s - \"GET %s HTTP/1.1\" %d %d rt=%s up=10.0.0.5:8080 \"https://www.example.test/start\" "
        "\"%s\" \"-\" www.example.test:443\n",
        r.iso, r.client, r.path, r.status, r.bytes, r.seconds, r.agent);
    text += line;
  }
  return text;
}

// The slices point into text, which must outlive them, and leave out the newline: "ab\ncd\n" gives
// two slices of length 2, at 0 and 3. The last line needs its newline too, since npos + 1 would
// wrap start back to 0.
std::vector<tarv::Slice> SplitLines(const std::string& text) {
  std::vector<tarv::Slice> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    lines.push_back(tarv::Slice{text.data() + start, end - start});
    start = end + 1;
  }
  return lines;
}

// The format is a copy because the parser takes it by a reference it may write through. One
// analysis lasts through all iterations, so from the second pass on it meets the same records
// again.
void RunParser(benchmark::State& state, LineParser parser, tarv::LineFormat format, const std::string& text,
               bool addRecords) {
  const std::vector<tarv::Slice> lines = SplitLines(text);
  auto parse = std::make_unique<tarv::ParseState>(nullptr);
  tarv::Analysis analysis;
  for (auto _ : state) {
    for (const tarv::Slice& line : lines) {
      ++analysis.linesRead;
      parser(*parse, line, 0, format, analysis);
      // Drops the parsed record before it can reach the analysis, which leaves the parser's cost
      // alone.
      if (!addRecords) parse->count = 0;
    }
    // Inside the timed loop, so that adding the records still pending after the last line counts
    // towards the pass.
    tarv::FlushRecords(*parse, analysis);
  }
  // A rejected line costs less or other work than a parsed one, so a single one voids the figure.
  if (analysis.badLines != 0) state.SkipWithError("lines were rejected");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The format comes from the detector run over the same text, so the parser gets what detection
// makes of such a log.
tarv::LineFormat CombinedFormat() {
  tarv::LineFormat format;
  tarv::DetectAccessLog(CombinedLines(), format);
  return format;
}

tarv::LineFormat JsonFormat() {
  tarv::LineFormat format;
  tarv::DetectJsonLines(JsonLines(), format);
  return format;
}

tarv::LineFormat CustomFormat() {
  tarv::LineFormat format;
  std::string error;
  tarv::ParseLogFormat(kCustomFormat, format, error);
  return format;
}

// The format and the text are made before the timed loop starts. Both are temporaries that live
// until RunParser returns, as its slices need.
void Combined(benchmark::State& state, bool addRecords) {
  RunParser(state, tarv::ParseNcsaLine, CombinedFormat(), CombinedLines(), addRecords);
}
void Json(benchmark::State& state, bool addRecords) {
  RunParser(state, tarv::ParseJsonLine, JsonFormat(), JsonLines(), addRecords);
}
void Custom(benchmark::State& state, bool addRecords) {
  RunParser(state, tarv::ParseCustomLine, CustomFormat(), CustomLines(), addRecords);
}

// Each pair differs only in addRecords, so the gap between its two times is the cost of adding the
// records.
BENCHMARK_CAPTURE(Combined, parse_only, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Combined, with_AddRecord, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Json, parse_only, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Json, with_AddRecord, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Custom, parse_only, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Custom, with_AddRecord, true)->Unit(benchmark::kMillisecond);

}  // namespace
