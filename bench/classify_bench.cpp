// ClassifyUserAgent over a realistic mix of agents: mostly browsers, then
// search and AI crawlers, monitors, tools and a few unknown bots and
// scanners. items_per_second is agents per second; the time per iteration is
// the time per agent.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "report/classify/classify_user_agent.h"

namespace {

// The list is built on the first call and handed out by reference, so no string is constructed
// while the clock runs. Each of the 24 entries is classified equally often, which means the mix is
// set by how many entries of a kind stand here: adding or removing one shifts the average, and
// results before and after are no longer comparable. Some entries have "+" in place of spaces, as
// IIS writes agents to its logs, so both spellings are measured.
const std::vector<std::string>& Agents() {
  static const std::vector<std::string> agents = {
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
      "Safari/537.36",
      "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/120.0.0.0+"
      "Safari/537.36+Edg/120.0.2210.91",
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 "
      "Safari/605.1.15",
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
      "Version/17.2 Mobile/15E148 Safari/604.1",
      "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile "
      "Safari/537.36",
      "Mozilla/5.0 (Linux; Android 13; SAMSUNG SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) "
      "SamsungBrowser/23.0 Chrome/115.0.0.0 Mobile Safari/537.36",
      "Mozilla/5.0 (iPad; CPU OS 16_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.6 "
      "Mobile/15E148 Safari/604.1",
      "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko",
      "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
      "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; Googlebot/2.1; "
      "+http://www.google.com/bot.html) Chrome/120.0.6099.216 Safari/537.36",
      "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
      "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)",
      "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; GPTBot/1.2; "
      "+https://openai.com/gptbot",
      "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; "
      "+claudebot@anthropic.com)",
      "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)",
      "Mozilla/5.0 (compatible; SemrushBot/7~bl; +http://www.semrush.com/bot.html)",
      "Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)",
      "ELB-HealthChecker/2.0",
      "curl/8.5.0",
      "python-requests/2.31.0",
      "Go-http-client/1.1",
      "Mozilla/5.00 (Nikto/2.5.0) (Evasions:None) (Test:000001)",
      "Mozilla/5.0 (compatible; CensysInspect/1.1; +https://about.censys.io/)",
  };
  return agents;
}

// Takes the agents in turn, one per iteration, so the reported time is an average over the list.
// It is even only when the iterations cover the list many times, which the library's own choice of
// iteration count brings about for work this short.
void BM_ClassifyUserAgent(benchmark::State& state) {
  const std::vector<std::string>& agents = Agents();
  size_t i = 0;
  for (auto _ : state) {
    // Without this the compiler could drop a classification whose result nobody uses.
    benchmark::DoNotOptimize(tarv::ClassifyUserAgent(agents[i]));
    // Wraps by comparing instead of with a remainder, which keeps a division out of the timed
    // loop: after index 23, i becomes 24 and goes back to 0. The agent is read before this test,
    // so the list must not be empty.
    if (++i == agents.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ClassifyUserAgent);

}  // namespace
