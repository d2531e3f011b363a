// The text checks an analysis runs on every record, each over the texts it
// meets in a busy IIS log: card numbers in agents, clients, hosts and paths,
// endpoint keys of paths, attack words in path and query, secret parameter
// names and path classes. items_per_second is texts (or requests) per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logs/requests/endpoint_keys.h"
#include "logs/requests/recognition.h"

namespace tarv {
namespace {

// Entries of paths and queries with the same index make up one request, so the two lists must stay
// equally long. names stands apart and is much shorter.
struct Texts {
  std::vector<std::string> agents, clients, hosts, paths, queries, names;
};

const Texts& Mix() {
  static const Texts texts = [] {
    Texts t;
    // The fixed seed gives the same texts on each run; it must not be zero, or each draw would be
    // zero. next(n) returns 0 to n - 1, so the literal counts passed below must match the lengths
    // of the arrays they index.
    uint64_t seed = 0x9E3779B97F4A7C15u;
    auto next = [&seed](uint64_t n) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return seed % n;
    };
    const char* systems[] = {"Windows+NT+10.0;+Win64;+x64", "Macintosh;+Intel+Mac+OS+X+10_15_7",
                             "X11;+Linux+x86_64", "iPhone;+CPU+iPhone+OS+17_2+like+Mac+OS+X",
                             "Linux;+Android+14;+Pixel+8"};
    const char* browsers[] = {"Chrome", "Firefox", "Edg", "Safari", "OPR"};
    const char* sections[] = {"api",   "shop",   "account", "blog", "docs",
                              "admin", "search", "img",     "css",  "js"};
    const char* words[] = {"orders", "items",   "users", "cart", "login",
                           "logout", "profile", "view",  "edit", "feed"};
    // The empty entries are repeated to weight the draw: 3 paths in 11 get no extension.
    const char* extensions[] = {"",    "",     "",     ".aspx",  ".html", ".css",
                                ".js", ".png", ".jpg", ".woff2", ".json"};
    for (int i = 0; i < 1024; ++i) {
      t.agents.push_back(std::string("Mozilla/5.0+(") + systems[next(5)] +
                         ")+AppleWebKit/537.36+(KHTML,+like+Gecko)+" + browsers[next(5)] + "/" +
                         std::to_string(90 + next(35)) + ".0." + std::to_string(next(6000)) + "." +
                         std::to_string(next(200)));
      t.clients.push_back(std::to_string(100 + next(100)) + "." + std::to_string(next(256)) + "." +
                          std::to_string(next(256)) + "." + std::to_string(1 + next(254)));
      t.hosts.push_back(next(2) ? "www.example.test" : "shop.example.test");
      std::string path;
      // The depth is drawn once, in the loop's first part, and gives one to three sections. With a
      // number and an extension a path may read /api/docs/4821.json.
      for (uint64_t depth = 1 + next(3); depth > 0; --depth) path += std::string("/") + sections[next(10)];
      if (next(10) < 3) path += "/" + std::to_string(1 + next(100000));
      path += extensions[next(11)];
      t.paths.push_back(path);
      // Of eight kinds, one has no query, four have an id and three have a search word with a
      // page.
      uint64_t kind = next(8);
      t.queries.push_back(kind == 0  ? ""
                          : kind < 5 ? "id=" + std::to_string(next(100000))
                                     : std::string("q=") + words[next(10)] +
                                           "&page=" + std::to_string(1 + next(20)));
    }
    // Puts rare cases over generated entries: a short agent, a path with a 16-digit number, two
    // attack queries and a campaign query. Their indexes must stay below 1024. At one path in
    // 1024, the numbers chiefly show the cost of ordinary texts.
    t.agents[7] = "curl/8.4.0";
    t.paths[11] = "/pay/card-4111111111111111/confirm";
    t.queries[13] = "id=1'+OR+'1'='1";
    t.queries[17] = "q=%3Cscript%3Ealert(1)%3C/script%3E";
    t.queries[19] = "utm_source=newsletter&utm_medium=email&utm_campaign=spring";
    // Repeated names weigh more in the result: id stands three times among the twelve, q and page
    // twice.
    t.names = {"id", "q", "page", "id", "q", "page", "sort", "utm_source", "token", "lang", "id", "Password"};
    return t;
  }();
  return texts;
}

// check is a template parameter, so its call can be inlined and adds little to the time. Its
// result must convert to a number: the sum makes each call count, and DoNotOptimize keeps the sum
// alive.
template <typename Check>
void OverTexts(benchmark::State& state, const std::vector<std::string>& texts, Check check) {
  uint64_t sum = 0;
  for (auto _ : state) {
    for (const std::string& text : texts) sum += check(text);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}

void BM_FindCardNumberAgents(benchmark::State& state) {
  // The size is taken only to give OverTexts a number to add up.
  OverTexts(state, Mix().agents, [](const std::string& s) { return FindCardNumber(s).size(); });
}
BENCHMARK(BM_FindCardNumberAgents);

void BM_FindCardNumberPaths(benchmark::State& state) {
  OverTexts(state, Mix().paths, [](const std::string& s) { return FindCardNumber(s).size(); });
}
BENCHMARK(BM_FindCardNumberPaths);

// The record's short texts pass through MaskCardDigits as well.
void BM_MaskCardDigitsShort(benchmark::State& state) {
  // The list is put together before OverTexts starts its timed loop, so the copying is not
  // measured. Clients and hosts alternate, which makes 2048 texts a pass.
  const Texts& t = Mix();
  std::vector<std::string> mixed;
  for (size_t i = 0; i < t.clients.size(); ++i) {
    mixed.push_back(t.clients[i]);
    mixed.push_back(t.hosts[i]);
  }
  OverTexts(state, mixed, [](const std::string& s) {
    // The buffer lives for one call only, so just the size of the result leaves the lambda, not
    // the text, which may lie in the buffer.
    char buffer[256];
    return MaskCardDigits(s, buffer).size();
  });
}
BENCHMARK(BM_MaskCardDigitsShort);

void BM_NormalizeEndpoint(benchmark::State& state) {
  OverTexts(state, Mix().paths, [](const std::string& s) {
    // Sized by the constant that belongs to the endpoint keys, so the benchmark follows when that
    // changes.
    char buffer[kEndpointBuffer];
    return NormalizeEndpoint(s, buffer).size();
  });
}
BENCHMARK(BM_NormalizeEndpoint);

void BM_ClassifyPath(benchmark::State& state) {
  OverTexts(state, Mix().paths, [](const std::string& s) { return ClassifyPath(s); });
}
BENCHMARK(BM_ClassifyPath);

void BM_IsSecretKey(benchmark::State& state) {
  OverTexts(state, Mix().names, [](const std::string& s) { return IsSecretKey(s) ? 1 : 0; });
}
BENCHMARK(BM_IsSecretKey);

// Has its own loop because the check takes two texts, the path and the query of one request. An
// item here is a request, so its rate does not compare directly with the rates per text above.
void BM_FindAttackPattern(benchmark::State& state) {
  const Texts& t = Mix();
  uint64_t sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < t.paths.size(); ++i) sum += FindAttackPattern(t.paths[i], t.queries[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t.paths.size()));
}
BENCHMARK(BM_FindAttackPattern);

}  // namespace
}  // namespace tarv
