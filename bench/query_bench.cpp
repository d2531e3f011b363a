// MatchQuery over a batch of W3C-like records for a few typical searches;
// items_per_second is records per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "logs/query/query.h"

namespace {

// The records hold slices into the characters of lines. A deque leaves its strings where they are
// when one is added at the end, so earlier slices stay valid.
struct Batch {
  std::deque<std::string> lines;
  std::vector<tarv::LogRecord> records;
};

// One line per record, its fields as slices of the line the way the parsers leave them.
const Batch& Records() {
  // Built once, on the first call, and shared by all the searches, so they are measured over the
  // same records.
  static const Batch batch = [] {
    const char* stems[] = {"/api/orders",      "/api/users/42",  "/index.html",      "/Account/Login",
                           "/static/site.css", "/static/app.js", "/images/logo.png", "/api/search",
                           "/health",          "/wp-login.php"};
    const char* agents[] = {
        "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/"
        "120.0+Safari/537.36",
        "Mozilla/5.0+(compatible;+Googlebot/2.1;++http://www.google.com/bot.html)",
        "Mozilla/5.0+(iPhone;+CPU+iPhone+OS+17_0+like+Mac+OS+X)+AppleWebKit/605.1.15+Mobile/15E148",
        "curl/8.4.0"};
    // Two of the twelve are 5xx and three are 400 or above, which sets how often the status
    // searches match.
    const int statuses[] = {200, 200, 200, 200, 304, 200, 404, 500, 302, 200, 503, 200};
    const char* methods[] = {"GET", "POST", "GET", "HEAD"};
    Batch out;
    // A fixed seed repeats the same batch on each run. It must not be zero: shifts and exclusive
    // ors would then give zero for ever.
    uint64_t seed = 0x9E3779B97F4A7C15u;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return seed;
    };
    for (int i = 0; i < 8192; ++i) {
      tarv::LogRecord record;
      record.date = 20260912;
      record.time = static_cast<int32_t>(next() % 86400);
      record.status = statuses[next() % std::size(statuses)];
      record.substatus = 0;
      record.win32Status = 0;
      // The index is kept because the record's method and the text in the line must agree: 0 and 2
      // are GET, 1 is POST, 3 is HEAD.
      int method = static_cast<int>(next() % std::size(methods));
      record.method = method == 3 ? tarv::kMethodHead : method == 1 ? tarv::kMethodPost : tarv::kMethodGet;
      record.hasTimeTaken = 1;
      // About one request in 16 takes 2000 to 6999 milliseconds and the rest under 400, so
      // time>=2s picks out just the slow group.
      record.timeTaken = next() % 16 == 0 ? 2000 + next() % 5000 : next() % 400;

      std::string client = (next() % 2 ? "10.1." : "172.16.") + std::to_string(next() % 256) + "." +
                           std::to_string(next() % 256);
      std::string stem = stems[next() % std::size(stems)];
      std::string query = next() % 3 ? "-" : "id=" + std::to_string(next() % 10000) + "&page=2";
      std::string agent = agents[next() % std::size(agents)];
      char head[64];
      std::snprintf(head, sizeof head, "2026-09-12 %02d:%02d:%02d 10.0.0.4 ", record.time / 3600,
                    record.time / 60 % 60, record.time % 60);
      // The reference stays good for the whole pass, as the next line is added only in the next
      // one.
      std::string& line = out.lines.emplace_back(head);
      line += methods[method];
      line += ' ';
      // Offsets first: the line may move while it grows.
      struct Field {
        size_t at = 0, length = 0;
      };
      // Returns where the value landed. After the 29 characters of head and "GET ", the stem
      // "/health" gives offset 33 and length 7. A "-" is written to the line but gives an empty
      // field.
      auto append = [&line](const std::string& value) {
        Field field;
        if (value != "-") field = {line.size(), value.size()};
        line += value;
        line += ' ';
        return field;
      };
      Field stemAt = append(stem);
      Field queryAt = append(query);
      line += "443 - ";
      Field clientAt = append(client);
      Field agentAt = append(agent);
      Field refererAt = append("https://shop.example.com/");
      line += std::to_string(record.status) + " 0 0 " + std::to_string(record.timeTaken);
      // To be used only now that the line is complete: a later append could move its characters
      // and leave the slices dangling.
      auto slice = [&line](Field field) { return tarv::Slice{line.data() + field.at, field.length}; };
      record.uriStem = slice(stemAt);
      record.uriQuery = slice(queryAt);
      record.clientIp = slice(clientAt);
      record.client = record.clientIp;
      record.userAgent = slice(agentAt);
      record.referer = slice(refererAt);
      record.line = {line.data(), line.size()};
      out.records.push_back(record);
    }
    return out;
  }();
  return batch;
}

// The query is parsed and the batch built before the timed loop, so only matching is measured. A
// query that fails to parse ends the benchmark with its error.
void BM_MatchQuery(benchmark::State& state, const char* text) {
  tarv::Query query;
  std::string error;
  if (!tarv::ParseQuery(text, query, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<tarv::LogRecord>& records = Records().records;
  uint64_t matches = 0;
  for (auto _ : state) {
    for (const tarv::LogRecord& record : records) matches += tarv::MatchQuery(query, record);
    // Keeps the optimiser from dropping the matching, as nothing else uses the sum.
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}

BENCHMARK_CAPTURE(BM_MatchQuery, status, "status:5xx");
// Three of the ten stems start with /api and one of the four agents is a bot, so about 22 records
// in 100 match.
BENCHMARK_CAPTURE(BM_MatchQuery, url_not_bot, "url:/api -ua:*bot*");
// About 1 in 16 is slow and 1 in 4 is an error: some 128 of the 8192 records.
BENCHMARK_CAPTURE(BM_MatchQuery, slow_errors, "time>=2s status>=400");
BENCHMARK_CAPTURE(BM_MatchQuery, network, "client:10.1.0.0/16");
// No generated line holds this word, so this is the cost of a search without a hit.
BENCHMARK_CAPTURE(BM_MatchQuery, free_text, "timeout");
// Two hours of 24 and one method in four leave about one record in 48.
BENCHMARK_CAPTURE(BM_MatchQuery, morning_posts, "from:07:00 to:09:00 method:post");

}  // namespace
