// HashBytes on keys of fixed lengths and on key sets like those of real logs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/hash.h"

namespace {

// Takes the top byte of each step of a 64-bit linear congruential generator, because its low bits
// repeat with short periods. The same length and seed give the same bytes again, so runs hash
// equal keys.
std::string Bytes(size_t length, uint64_t seed) {
  std::string bytes(length, '\0');
  for (char& c : bytes) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    c = static_cast<char>(seed >> 56);
  }
  return bytes;
}

// Here keys and bytes count one pass over the key set, so the totals are scaled by the iterations:
// 64 keys of 8 bytes make 512 bytes a pass. Call it after the timing loop, when the iteration
// count is complete.
void SetRates(benchmark::State& state, size_t keys, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys));
  // Seconds per key, shown with an SI prefix ("2.8n" is 2.8 ns).
  state.counters["per_key"] = benchmark::Counter(
      static_cast<double>(keys), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_HashFixedLength(benchmark::State& state) {
  // 64 keys, so that successive hashes do not see the same bytes.
  size_t length = static_cast<size_t>(state.range(0));
  std::vector<std::string> keys;
  for (uint64_t i = 0; i < 64; ++i) keys.push_back(Bytes(length, i));
  for (auto _ : state) {
    // Without DoNotOptimize the unused hash could be dropped and the loop would time nothing.
    for (const std::string& key : keys) benchmark::DoNotOptimize(tarv::HashBytes(key));
  }
  SetRates(state, keys.size(), keys.size() * length);
}
// Each Arg is a key length in bytes, read back through state.range(0).
BENCHMARK(BM_HashFixedLength)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Arg(256);

std::vector<std::string> UrlKeys() {
  const char* stems[] = {"/",
                         "/index.html",
                         "/api/v2/orders/",
                         "/static/js/app.3f9a1c.bundle.js",
                         "/images/products/large/",
                         "/account/login?returnUrl=%2Fcheckout%2Fpayment",
                         "/search?q=winter+jackets&page=",
                         "/wp-content/themes/theme/assets/css/style.min.css?ver="};
  std::vector<std::string> keys;
  // The 1024 numbers all differ, since 100003 is prime and larger than the count. For i = 13 the
  // stem is number 5, the login URL, and 102947 % 100003 appends 2944.
  for (int i = 0; i < 1024; ++i)
    keys.push_back(std::string(stems[i % 8]) + std::to_string(i * 7919 % 100003));
  return keys;
}

// Six of the eight keys open with the same "Mozilla/5.0 (" and differ only later; the last two are
// short, 10 and 22 bytes.
std::vector<std::string> UserAgentKeys() {
  return {
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
      "Safari/537.36",
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 "
      "Safari/605.1.15",
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
      "Version/17.4 Mobile/15E148 Safari/604.1",
      "Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0",
      "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
      "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
      "Mobile "
      "Safari/537.36",
      "curl/8.5.0",
      "python-requests/2.31.0",
  };
}

void BM_HashKeySet(benchmark::State& state, std::vector<std::string> keys) {
  size_t bytes = 0;
  // Key lengths vary within a set, so the bytes of a pass are summed here, outside the timed loop.
  for (const std::string& key : keys) bytes += key.size();
  for (auto _ : state) {
    for (const std::string& key : keys) benchmark::DoNotOptimize(tarv::HashBytes(key));
  }
  SetRates(state, keys.size(), bytes);
}
BENCHMARK_CAPTURE(BM_HashKeySet, urls, UrlKeys());
BENCHMARK_CAPTURE(BM_HashKeySet, user_agents, UserAgentKeys());

}  // namespace
