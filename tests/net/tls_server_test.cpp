#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "net/http_server.h"
#include "net/tls_state.h"
#include "platform/clock.h"
#include "platform/crypto/certificate.h"
#include "platform/fault.h"
#include "platform/network/tls.h"
#include "tests/net/net_test_support.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

std::atomic<int> handled{0};

HttpResponse Handler(const HttpRequest& request) {
  ++handled;
  if (request.path == "/large") return TextResponse(std::string(1048576 + 7, 'L'));
  return TextResponse(request.method + " " + request.path + " " + request.body);
}

class TlsServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(StartTls(error)) << error;
    SetTlsActive(true);
    ASSERT_TRUE(ListenHttp(0, false, Handler, error)) << error;
  }
  static void TearDownTestSuite() {
    StopHttp();
    SetTlsActive(false);
  }
  std::string Port() const { return std::to_string(ListeningPort()); }

  // Runs a command and gives back what it printed (both streams).
  static std::string Output(const std::string& command, int& status) {
    test::TempDir dir;
    status = test::RunCommand(command + " > " + dir.File("out") + " 2>&1");
    return test::ReadFile(dir.File("out"));
  }
};

TEST_F(TlsServerTest, StartingTwiceKeepsTheFirstCredentials) {
  auto first = ServerCredentials();
  std::string error;
  EXPECT_TRUE(StartTls(error));
  EXPECT_EQ(ServerCredentials(), first);
  EXPECT_TRUE(TlsReady());
  EXPECT_EQ(ServerThumbprint().size(), 40u);
}

TEST_F(TlsServerTest, CurlOverTlsGetsTheAnswerWholeAndPlainHttpIsToldToUseHttps) {
  int status = 0;
  std::string answer = Output("curl -sk --max-time 10 --data-binary 'b0dy' https://127.0.0.1:" + Port() + "/p", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(answer, "POST /p b0dy");

  // An answer of many records arrives whole.
  answer = Output("curl -sk --max-time 10 https://127.0.0.1:" + Port() + "/large | wc -c", status);
  EXPECT_EQ(std::stoul(answer), 1048576u + 7);

  std::string plain = test::RawExchange(ListeningPort(), "GET / HTTP/1.1\r\nHost: h\r\n\r\n").bytes;
  EXPECT_EQ(plain,
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
            "Content-Length: 79\r\n\r\n"
            "This port speaks HTTPS. Use https:// instead of http:// for the same address.\r\n");

  // A handshake record followed by garbage is dropped without an answer.
  int before = handled.load();
  test::RawAnswer garbage = test::RawExchange(ListeningPort(), std::string("\x16\x03\x01\x00\x05hello", 10));
  EXPECT_TRUE(garbage.closed);
  EXPECT_EQ(handled.load(), before);
}

TEST_F(TlsServerTest, OpensslSeesTheMachineCertificateAndOnlyModernVersions) {
  std::string name = platform::ShortMachineName();
  if (name.empty()) name = "localhost";
  int status = 0;
  std::string shown = Output("openssl s_client -connect 127.0.0.1:" + Port() +
                                 " </dev/null 2>/dev/null | openssl x509 -noout -subject -fingerprint -sha1",
                             status);
  EXPECT_NE(shown.find("subject=CN = " + name + ", O = Tarv"), std::string::npos) << shown;
  std::string thumbprint = ServerThumbprint();
  std::string withColons;
  for (size_t i = 0; i < thumbprint.size(); i += 2) {
    withColons += (i ? ":" : "") + thumbprint.substr(i, 2);
  }
  EXPECT_NE(shown.find("Fingerprint=" + withColons), std::string::npos) << shown << thumbprint;

  const struct {
    const char* option;
    bool accepted;
  } versions[] = {{"-tls1_3", true}, {"-tls1_2", true}, {"-tls1_1", false}, {"-tls1", false}};
  for (const auto& v : versions) {
    std::string out = Output(std::string("openssl s_client -connect 127.0.0.1:") + Port() + " " + v.option +
                                 " -cipher DEFAULT@SECLEVEL=0 </dev/null",
                             status);
    EXPECT_EQ(status == 0, v.accepted) << v.option << "\n" << out;
    if (!v.accepted) {
      EXPECT_NE(out.find("alert protocol version"), std::string::npos) << out;
    }
  }
}

// A TLS client on a raw socket that sends its hello and waits.
struct HelloOnly {
  platform::Socket socket;
  platform::TlsSession tls;

  explicit HelloOnly(int port) {
    EXPECT_EQ(platform::ConnectTcp("127.0.0.1", port, 2000, socket), 0);
    EXPECT_TRUE(socket.SetNonBlocking());
    platform::TlsClientOptions options;
    options.verifyChain = false;
    EXPECT_TRUE(tls.StartClient(socket, options));
    // The hello goes out; on a quick server the handshake may even end.
    platform::IoStatus status = tls.Handshake();
    EXPECT_TRUE(status == platform::IoStatus::WantRead || status == platform::IoStatus::Done);
  }
};

// Peers that hang up early: a hello and then a reset, and a request whose
// long answer is never read. The server's writes to them fail (SIGPIPE would
// end the process) and it goes on serving.
TEST_F(TlsServerTest, PeersThatHangUpEarlyDoNotEndTheServer) {
  for (int i = 0; i < 20; ++i) {
    HelloOnly peer(ListeningPort());
    // Closed with the server's answer unread: the connection is reset.
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 2 == 0 ? 0 : 20));
  }
  for (int i = 0; i < 5; ++i) {
    HelloOnly peer(ListeningPort());
    ASSERT_EQ(test::DriveHandshake(peer.socket, peer.tls, 3000), platform::IoStatus::Done);
    ASSERT_TRUE(test::TlsWriteAll(peer.socket, peer.tls, "GET /large HTTP/1.1\r\n\r\n"));
    char first[100];
    size_t received = 0;
    while (received == 0 && platform::WaitReadable(peer.socket, 2000)) {
      if (peer.tls.Read(first, sizeof first, received) == platform::IoStatus::Failed) break;
    }
    EXPECT_GT(received, 0u);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  HttpResult r = HttpGet("https://127.0.0.1:" + Port() + "/after", {}, 5000, {});
  EXPECT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body, "GET /after ");
}

// Handshakes run beside the thread that reads and writes every connection:
// clients whose handshakes are slow to compute do not hold up a request on
// another connection.
TEST_F(TlsServerTest, SlowHandshakesDoNotHoldUpOtherConnections) {
  platform::DelayTlsHandshakes(400);
  std::vector<std::unique_ptr<HelloOnly>> flood;
  for (int i = 0; i < 6; ++i) flood.push_back(std::make_unique<HelloOnly>(ListeningPort()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // New connections speak plain HTTP from here on, so the request below
  // needs no handshake of its own.
  SetTlsActive(false);
  test::RawAnswer answer = test::RawExchange(ListeningPort(), "GET /plain HTTP/1.1\r\n\r\n");
  SetTlsActive(true);
  platform::ClearFaults();
  EXPECT_EQ(test::BodyOf(answer.bytes), "GET /plain ");
  EXPECT_LT(answer.seconds, 0.6);
}

TEST_F(TlsServerTest, PinnedClientReachesItsOwnServerAndAWrongPinSendsNothing) {
  std::string url = "https://127.0.0.1:" + Port() + "/pinned";
  CertificatePin right{ServerThumbprint(), false};
  HttpResult ok = HttpGet(url, {}, 5000, right);
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "GET /pinned ");
  EXPECT_EQ(ok.thumbprint, ServerThumbprint());

  int before = handled.load();
  std::string body = "secret";
  HttpResult wrong = SendHttpRequest("POST", url, &body, "text/plain", {{"X-Tarv-Token", "key"}}, 5000,
                                     CertificatePin{std::string(40, 'A'), false});
  EXPECT_EQ(wrong.error, "thumbprintMismatch");
  EXPECT_EQ(wrong.status, 0);
  EXPECT_EQ(wrong.thumbprint, ServerThumbprint());
  EXPECT_EQ(handled.load(), before) << "the request never reached the handler";
}

}  // namespace
}  // namespace tarv::net
