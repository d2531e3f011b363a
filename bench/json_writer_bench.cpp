// Throughput of the JSON writer on a report-like document and of the parser
// on a large document, in bytes of JSON text per second.
#include <benchmark/benchmark.h>

#include <string>

#include "core/json.h"
#include "core/json_writer.h"

namespace tarv {
namespace {

const char* const kUrls[] = {
    "/index.html",
    "/api/orders?id=1234&sort=desc",
    "/search?q=\"caf\xC3\xA9 cr\xC3\xA8me\"&page=2",
    "/static/app.js?v=<script>",
    "/\xE4\xB8\xAD\xE6\x96\x87/\xE9\xA1\xB5\xE9\x9D\xA2",
    "/images/logo\\large.png",
};

// A report in miniature: chapters of analyses, each with pretty members and
// compact rows holding strings with escapes, counts and shares.
void WriteReport(JsonWriter& w, int chapters, int rows) {
  w.BeginObject(false);
  w.Key("header").BeginObject(false);
  w.KeyString("version", "1.7.3").KeyString("generated", "2026-09-17T10:00:00Z").KeyBool("masked", false);
  w.EndObject();
  w.Key("chapters").BeginArray(false);
  for (int c = 0; c < chapters; ++c) {
    w.BeginObject(false);
    w.KeyString("id", "chapter-" + std::to_string(c));
    w.Key("analyses").BeginObject(false);
    for (int a = 0; a < 4; ++a) {
      w.Key("analysis" + std::to_string(a)).BeginObject(false);
      w.KeyString("status", "ok").Key("requests").UInt64(1234567u + static_cast<uint64_t>(a));
      w.KeyDouble("share", 0.123456 * a, 6).Key("delta").Int64(-42 * a);
      w.Key("rows").BeginArray(false);
      for (int r = 0; r < rows; ++r) {
        w.BeginObject(true);
        w.KeyCString("url", kUrls[r % 6]);
        w.Key("requests").UInt64(static_cast<uint64_t>(r) * 7919u);
        w.Key("errors5xx").UInt64(static_cast<uint64_t>(r % 13));
        w.KeyDouble("share", r / 977.0, 6).KeyDouble("avgMs", 12.5 + r * 0.25, 1);
        w.Key("client").String("10.1.2." + std::to_string(r % 250));
        w.EndObject();
      }
      w.EndArray();
      w.EndObject();
    }
    w.EndObject();
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

std::string ReportText(int chapters, int rows) {
  JsonWriter writer;
  WriteReport(writer, chapters, rows);
  return writer.TakeText();
}

// Arguments: masking on or off; a fresh string per document (the growth of
// the output, page faults included) or the last document's buffer reused
// (the writer's own work).
void BM_WriteReport(benchmark::State& state) {
  const bool mask = state.range(0) != 0;
  const bool fresh = state.range(1) != 0;
  size_t bytes = 0;
  std::string buffer;
  for (auto _ : state) {
    JsonWriter writer;
    writer.mask = mask;
    if (!fresh) {
      writer.out = std::move(buffer);
      writer.out.clear();
    }
    WriteReport(writer, 11, 200);
    buffer = writer.TakeText();
    bytes += buffer.size();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteReport)->ArgNames({"mask", "fresh"})->Args({0, 0})->Args({1, 0})->Args({0, 1});

void BM_EscapeString(benchmark::State& state) {
  std::string text;
  while (text.size() < 64 * 1024) {
    text += state.range(0) == 0
                ? "GET /some/plain/ascii/path/with/words?and=query HTTP/1.1 "
                : "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                  "e ";
  }
  for (auto _ : state) {
    JsonWriter writer;
    writer.out.reserve(text.size() + 2);
    writer.EscapeString(text);
    benchmark::DoNotOptimize(writer.out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EscapeString)->Arg(0)->Arg(1);

// A large report (about 3 MB of pretty JSON). One parse before the timing
// warms the allocator, so that the figure is the parser's and not the first
// touch of fresh pages.
void BM_ParseReport(benchmark::State& state) {
  const std::string text = ReportText(11, 500);
  JsonValue warm;
  std::string error;
  if (!ParseJson(text, warm, error, false)) state.SkipWithError(error.c_str());
  for (auto _ : state) {
    JsonValue value;
    ParseJson(text, value, error, false);
    benchmark::DoNotOptimize(value.members.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["documentMB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ParseReport)->Unit(benchmark::kMillisecond);

// Writing a parsed tree back as compact text: into a reused buffer (the
// writer's work) and through JsonToText (a fresh string growing each time).
void BM_WriteJsonValue(benchmark::State& state) {
  const bool fresh = state.range(0) != 0;
  JsonValue value;
  std::string error;
  ParseJson(ReportText(11, 500), value, error, false);
  std::string buffer;
  size_t bytes = 0;
  for (auto _ : state) {
    if (fresh) {
      buffer = JsonToText(value);
    } else {
      JsonWriter writer;
      writer.out = std::move(buffer);
      writer.out.clear();
      WriteJsonValue(writer, value);
      buffer = writer.TakeText();
    }
    bytes += buffer.size();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteJsonValue)->ArgName("fresh")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarv
