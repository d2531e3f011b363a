// The server against peers that try to hold it: too many connections from
// one address, heads and bodies trickled below the minimum rate, heads that
// park memory, and heads with too many lines or parameters. Short limits, so
// that each case takes a second or two.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "net/http_server.h"
#include "net/request_parser.h"
#include "platform/clock.h"
#include "platform/fault.h"
#include "platform/network/socket.h"
#include "tests/net/net_test_support.h"

namespace tarv::net {
namespace {

using test::RawExchange;

HttpResponse Hello(const HttpRequest& request) {
  return TextResponse("hello " + request.path + " " + std::to_string(request.body.size()));
}

// Starts a server with the given limits for one test.
class Server {
 public:
  explicit Server(const HttpLimits& limits) {
    SetHttpLimits(limits);
    std::string error;
    started_ = ListenHttp(0, false, Hello, error);
    EXPECT_TRUE(started_) << error;
  }
  ~Server() {
    StopHttp();
    SetHttpLimits(HttpLimits{});
  }
  int port() const { return ListeningPort(); }

 private:
  bool started_ = false;
};

// True once the server has closed the socket (within `waitMillis`).
bool ClosedByServer(platform::Socket& socket, int waitMillis) {
  double end = platform::MonotonicSeconds() + waitMillis / 1000.0;
  char chunk[4096];
  for (;;) {
    int left = static_cast<int>((end - platform::MonotonicSeconds()) * 1000.0);
    if (left <= 0 || !platform::WaitReadable(socket, left)) return false;
    size_t received = 0;
    if (socket.Receive(chunk, sizeof chunk, received) != platform::IoStatus::Done) return true;
  }
}

// What the server sends until it closes the socket (within `waitMillis`).
std::string AnswerOf(platform::Socket& socket, int waitMillis) {
  double end = platform::MonotonicSeconds() + waitMillis / 1000.0;
  std::string answer;
  char chunk[4096];
  for (;;) {
    int left = static_cast<int>((end - platform::MonotonicSeconds()) * 1000.0);
    if (left <= 0 || !platform::WaitReadable(socket, left)) return answer;
    size_t received = 0;
    if (socket.Receive(chunk, sizeof chunk, received) != platform::IoStatus::Done) return answer;
    answer.append(chunk, received);
  }
}

std::vector<platform::Socket> OpenWithPartialHeads(int port, int count) {
  std::vector<platform::Socket> sockets(count);
  for (auto& s : sockets) {
    EXPECT_EQ(platform::ConnectTcp("127.0.0.1", port, 2000, s), 0);
    s.SendAll("GET /slow HTTP/1.1\r\nX-Pad: ");
    // Each is accepted before the next, so that their age is their order.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return sockets;
}

std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// When all slots are taken, a newcomer is answered 503 while the others are
// young; once they have had a second, it takes the place of the oldest one
// still sending its head, which is told 503 too, and a normal request is
// answered at once.
TEST(HttpServerLimits, TheOldestUnfinishedHeadGivesWayWhenEverySlotIsTaken) {
  HttpLimits limits;
  limits.maxConnections = 4;
  limits.maxConnectionsPerAddress = 100;
  Server server(limits);
  std::vector<platform::Socket> slow = OpenWithPartialHeads(server.port(), 4);
  std::vector<platform::Socket> young = OpenWithPartialHeads(server.port(), 1);
  const std::string refusal = AnswerOf(young[0], 500);
  EXPECT_EQ(StatusLine(refusal), "HTTP/1.1 503 Service Unavailable") << "a newcomer among young heads";
  EXPECT_NE(refusal.find("\r\nRetry-After: 1\r\n"), std::string::npos) << refusal;
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  for (auto& s : OpenWithPartialHeads(server.port(), 2)) slow.push_back(std::move(s));
  test::RawAnswer answer = RawExchange(server.port(), "GET /fast HTTP/1.1\r\n\r\n", true, 3000);
  EXPECT_EQ(StatusLine(answer.bytes), "HTTP/1.1 200 OK");
  EXPECT_LT(answer.seconds, 1.0);
  // Four heads, two more and the normal request came to four places: the
  // oldest head went, told why, and its place while its answer drained went
  // to the next newcomer; then the second oldest went; the others stay.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(StatusLine(AnswerOf(slow[i], 1000)), "HTTP/1.1 503 Service Unavailable") << i;
  }
  for (int i = 2; i < 6; ++i) EXPECT_FALSE(ClosedByServer(slow[i], 200)) << i;
}

// When one address holds its share, a newcomer of it that does not finish
// its head within a second is told 503, however old the others are, so that
// peers reconnecting as fast as they are closed cannot renew the places; a
// newcomer whose head is complete takes at once the place of the unfinished
// connection that sent the fewest bytes, which is told 503.
TEST(HttpServerLimits, ACompleteHeadTakesThePlaceOfTheLeastSentHeadOfItsAddress) {
  HttpLimits limits;
  limits.maxConnections = 100;
  limits.maxConnectionsPerAddress = 4;
  Server server(limits);
  std::vector<platform::Socket> slow = OpenWithPartialHeads(server.port(), 4);
  for (int i : {0, 1, 3}) slow[i].SendAll("more");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::vector<platform::Socket> partial = OpenWithPartialHeads(server.port(), 1);
  const double start = platform::MonotonicSeconds();
  const std::string refusal = AnswerOf(partial[0], 3000);
  EXPECT_EQ(StatusLine(refusal), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(refusal.find("\r\nRetry-After: 1\r\n"), std::string::npos) << refusal;
  EXPECT_GT(platform::MonotonicSeconds() - start, 0.5) << "a newcomer has its second to finish the head";
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(ClosedByServer(slow[i], 50)) << i;

  test::RawAnswer answer = RawExchange(server.port(), "GET /fast HTTP/1.1\r\n\r\n", true, 3000);
  EXPECT_EQ(StatusLine(answer.bytes), "HTTP/1.1 200 OK");
  EXPECT_LT(answer.seconds, 1.0);
  EXPECT_EQ(StatusLine(AnswerOf(slow[2], 1000)), "HTTP/1.1 503 Service Unavailable");
  for (int i : {0, 1, 3}) EXPECT_FALSE(ClosedByServer(slow[i], 200)) << i;
}

// A head or body cut at its deadline is told 408 before the close.
TEST(HttpServerLimits, ARequestCutAtItsDeadlineIsToldSo) {
  HttpLimits limits;
  limits.headDeadlineMillis = 300;
  limits.bodyDeadlineMillis = 300;
  Server server(limits);
  for (const char* first :
       {"GET /slow HTTP/1.1\r\nX-Pad: ", "POST /slow HTTP/1.1\r\nContent-Length: 10\r\n\r\nab"}) {
    platform::Socket socket;
    ASSERT_EQ(platform::ConnectTcp("127.0.0.1", server.port(), 2000, socket), 0);
    socket.SendAll(first);
    const std::string answer = AnswerOf(socket, 3000);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 408 Request Timeout") << first;
    EXPECT_EQ(test::BodyOf(answer),
              R"({"error":"requestTimeout","detail":"the request did not arrive in time"})");
  }
}

// As many clients as an address's share, each sending its next request as
// soon as it has its answer, are never refused: the worker that sent an
// answer may report back only after its client has connected again (every
// send is made to linger here). Past the share a newcomer still gives way or
// is refused, as above.
TEST(HttpServerLimits, ClientsUpToTheShareOfAnAddressAreNeverRefused) {
  const HttpLimits limits;
  Server server(limits);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/fast";
  platform::DelaySends(30);
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < limits.maxConnectionsPerAddress; ++c) {
    clients.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (HttpGet(url, {}, 10000, {}).status != 200) ++failed;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  platform::ClearFaults();
  EXPECT_EQ(failed, 0);
}

// A head is given its grace and then one second per `minimumBytesPerSecond`
// received, an unkeyed body its grace alone: a peer that trickles is closed
// soon after the grace; a keyed body that keeps coming is served however
// long it takes.
TEST(HttpServerLimits, HeadsAndBodiesBelowTheMinimumRateAreClosed) {
  HttpLimits limits;
  limits.headDeadlineMillis = 1000;
  limits.bodyDeadlineMillis = 1000;
  limits.minimumBytesPerSecond = 1000;
  limits.receiveIdleMillis = 5000;
  Server server(limits);
  const struct {
    const char* name;
    std::string first;  // sent at once
    char each;          // then one byte at a time, every 100 ms
  } trickles[] = {
      {"head", "GET /slow HTTP/1.1\r\nX-Pad: ", 'h'},
      {"body", "POST /slow HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", 'b'},
  };
  for (const auto& t : trickles) {
    platform::Socket socket;
    ASSERT_EQ(platform::ConnectTcp("127.0.0.1", server.port(), 2000, socket), 0);
    double start = platform::MonotonicSeconds();
    socket.SendAll(t.first);
    bool closed = false;
    while (!closed && platform::MonotonicSeconds() - start < 5.0) {
      socket.SendAll(std::string(1, t.each));
      closed = ClosedByServer(socket, 100);
    }
    EXPECT_TRUE(closed) << t.name;
    EXPECT_LT(platform::MonotonicSeconds() - start, 2.5) << t.name;
  }

  // 3,000 bytes at about 1,500 bytes a second, past the grace and never
  // below the rate: a keyed body is bounded by silence alone and arrives; an
  // unkeyed one is cut at its deadline, which bytes do not extend.
  SetTokenChecker([](const std::string& key) { return key == "good"; });
  for (const auto& [key, status] : {std::pair<std::string, std::string>{"good", "HTTP/1.1 200 OK"},
                                    {"", "HTTP/1.1 408 Request Timeout"}}) {
    platform::Socket steady;
    ASSERT_EQ(platform::ConnectTcp("127.0.0.1", server.port(), 2000, steady), 0);
    steady.SendAll("POST /steady HTTP/1.1\r\nX-Tarv-Token: " + key + "\r\nContent-Length: 3000\r\n\r\n");
    for (int i = 0; i < 20; ++i) {
      steady.SendAll(std::string(150, 's'));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string answer;
    char chunk[4096];
    while (platform::WaitReadable(steady, 2000)) {
      size_t received = 0;
      if (steady.Receive(chunk, sizeof chunk, received) != platform::IoStatus::Done) break;
      answer.append(chunk, received);
    }
    EXPECT_EQ(StatusLine(answer), status) << key;
    if (!key.empty()) {
      EXPECT_EQ(test::BodyOf(answer), "hello /steady 3000");
    }
  }
  SetTokenChecker({});
}

// Heads that are still coming in take at most the parked bound together: the
// request that would pass it is told 503 and closed, the others and later
// ones go on.
TEST(HttpServerLimits, ParkedHeadsTogetherStayWithinTheirBound) {
  HttpLimits limits;
  limits.maxParkedBytes = 1048576;
  Server server(limits);
  const std::string part = "GET /big HTTP/1.1\r\nX-Fill: " + std::string(300000, 'f');
  std::vector<platform::Socket> sockets(6);
  for (auto& s : sockets) {
    ASSERT_EQ(platform::ConnectTcp("127.0.0.1", server.port(), 2000, s), 0);
    s.SendAll(part);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int closed = 0;
  for (auto& s : sockets) {
    const std::string answer = AnswerOf(s, 300);
    if (answer.empty()) continue;
    ++closed;
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 503 Service Unavailable");
  }
  EXPECT_GE(closed, 3);
  EXPECT_LE(closed, 4);
  sockets.clear();
  test::RawAnswer answer = RawExchange(server.port(), "GET /after HTTP/1.1\r\n\r\n");
  EXPECT_EQ(test::BodyOf(answer.bytes), "hello /after 0");
}

// Heads past the count of header lines or query parameters are refused with
// an answer before any map is built; at the count they are served.
TEST(HttpServerLimits, HeadsWithTooManyLinesOrParametersAreRefused) {
  Server server(HttpLimits{});
  auto headers = [](size_t count) {
    std::string lines;
    for (size_t i = 0; i < count; ++i) lines += "X-H" + std::to_string(i) + ": v\r\n";
    return lines;
  };
  auto query = [](size_t count) {
    std::string text = "?";
    for (size_t i = 0; i < count; ++i) text += (i == 0 ? "p" : "&p") + std::to_string(i) + "=1";
    return text;
  };
  const struct {
    const char* name;
    std::string request;
    std::string statusLine;
    std::string body;
  } cases[] = {
      {"lines at the count", "GET /h HTTP/1.1\r\n" + headers(kMaxHeaderLines) + "\r\n", "HTTP/1.1 200 OK",
       "hello /h 0"},
      {"one line too many", "GET /h HTTP/1.1\r\n" + headers(kMaxHeaderLines + 1) + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large",
       R"({"error":"tooManyHeaders","detail":"a request may carry at most 100 header lines"})"},
      {"parameters at the count", "GET /q" + query(kMaxQueryParameters) + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK", "hello /q 0"},
      {"one parameter too many", "GET /q" + query(kMaxQueryParameters + 1) + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 400 Bad Request",
       R"({"error":"tooManyParameters","detail":"a request may carry at most 1000 query parameters"})"},
  };
  for (const auto& c : cases) {
    test::RawAnswer answer = RawExchange(server.port(), c.request);
    EXPECT_EQ(StatusLine(answer.bytes), c.statusLine) << c.name;
    EXPECT_EQ(test::BodyOf(answer.bytes), c.body) << c.name;
  }
}

}  // namespace
}  // namespace tarv::net
