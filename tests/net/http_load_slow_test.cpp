// The server under load on 127.0.0.1: hostile slow clients do not hold up a
// normal one, and a flood of short requests leaves no threads or descriptors
// behind. Bounded: a few hundred clients for a few seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "net/http_server.h"
#include "platform/clock.h"
#include "platform/network/socket.h"
#include "platform/processes/process_info.h"

namespace tarv::net {
namespace {

constexpr int kSlowClients = 300;
constexpr int kFloodThreads = 8;
constexpr int kFloodRequests = 250;  // per thread

HttpResponse Hello(const HttpRequest& request) { return TextResponse("hello " + request.path); }

std::string Url() { return "http://127.0.0.1:" + std::to_string(ListeningPort()) + "/fast"; }

// Waits (at most a few seconds) until the process is back to the counts.
bool SettlesBackTo(int descriptors, int threads) {
  for (int i = 0; i < 100; ++i) {
    if (platform::OpenDescriptorCount() <= descriptors && platform::ThreadCount() <= threads) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(HttpLoad, SlowClientsDoNotHoldUpOthersAndAFloodLeavesNothingBehind) {
  SetHttpLimits(HttpLimits{});
  std::string error;
  ASSERT_TRUE(ListenHttp(0, false, Hello, error)) << error;
  ASSERT_EQ(HttpGet(Url(), {}, 5000, {}).status, 200);
  int descriptors = platform::OpenDescriptorCount();
  int threads = platform::ThreadCount();

  // Hundreds of clients that trickle a head one byte at a time.
  std::vector<platform::Socket> slow(kSlowClients);
  for (auto& s : slow) ASSERT_EQ(platform::ConnectTcp("127.0.0.1", ListeningPort(), 2000, s), 0);
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    const std::string head = "GET /slow HTTP/1.1\r\nHost: h\r\nX-Pad: ";
    for (size_t i = 0; trickling.load(); ++i) {
      for (auto& s : slow) s.SendAll(std::string_view(head).substr(i % head.size(), 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // All of them come from this machine's address, past its share: once they
  // have had their first second, a newcomer takes the place of the oldest.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  double slowest = 0;
  for (int i = 0; i < 10; ++i) {
    double start = platform::MonotonicSeconds();
    HttpResult r = HttpGet(Url(), {}, 5000, {});
    slowest = std::max(slowest, platform::MonotonicSeconds() - start);
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body, "hello /fast");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  trickling.store(false);
  trickle.join();
  EXPECT_LT(slowest, 1.0) << "a normal request waited behind the slow clients";
  slow.clear();

  std::atomic<int> answered{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < kFloodThreads; ++t) {
    flood.emplace_back([&] {
      for (int i = 0; i < kFloodRequests; ++i) {
        if (HttpGet(Url(), {}, 10000, {}).status == 200) ++answered;
      }
    });
  }
  for (auto& t : flood) t.join();
  EXPECT_EQ(answered.load(), kFloodThreads * kFloodRequests);
  EXPECT_TRUE(SettlesBackTo(descriptors, threads))
      << "descriptors " << platform::OpenDescriptorCount() << " (were " << descriptors << "), threads "
      << platform::ThreadCount() << " (were " << threads << ")";
  StopHttp();
}

}  // namespace
}  // namespace tarv::net
