#include "net/tls_accept.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "net/tls_state.h"
#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

using platform::IoStatus;

struct Outcome {
  IoStatus status = IoStatus::WantRead;
  std::string error;
  bool plainHttpSeen = false;
};

// Accepts one connection from a client that runs on a thread of its own and
// drives the server's handshake until it stops asking to wait.
Outcome AcceptFrom(const std::function<void(int port)>& client) {
  std::string error;
  EXPECT_TRUE(StartTls(error)) << error;
  platform::Socket listener;
  std::string step;
  EXPECT_EQ(platform::ListenTcp4("127.0.0.1", 0, 4, listener, step), 0) << step;
  std::thread peer(client, platform::LocalPort(listener));
  Outcome outcome;
  platform::Socket socket;
  const double deadline = platform::MonotonicSeconds() + 20;
  std::string address;
  while (platform::AcceptTcp(listener, socket, address) != 0 && platform::MonotonicSeconds() < deadline) {
    platform::WaitReadable(listener, 100);
  }
  TlsConnection connection;
  while (socket.IsOpen() && platform::MonotonicSeconds() < deadline) {
    outcome.status = TlsAccept(connection, socket, ServerCredentials().get(), outcome.error);
    if (outcome.status == IoStatus::WantRead) {
      platform::WaitReadable(socket, 100);
    } else if (outcome.status != IoStatus::WantWrite) {
      break;
    }
  }
  outcome.plainHttpSeen = connection.plainHttpSeen;
  socket.Close();
  peer.join();
  return outcome;
}

// A client that sends these bytes and hangs up.
std::function<void(int)> Sends(std::string bytes) {
  return [bytes](int port) {
    platform::Socket socket;
    if (platform::ConnectTcp("127.0.0.1", port, 5000, socket) != 0) return;
    socket.SendAll(bytes);
    // Until the server answers or closes, so that its alert finds the
    // connection open.
    platform::WaitReadable(socket, 2000);
  };
}

std::function<void(int)> OpensslClient(const std::string& options) {
  return [options](int port) {
    test::RunCommand("openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " " + options +
                     " </dev/null >/dev/null 2>&1");
  };
}

TEST(TlsAccept, EveryFailedHandshakeSaysWhy) {
  const std::string closed = "the client closed the connection during the handshake";
  const struct Case {
    const char* name;
    std::function<void(int)> client;
    IoStatus status;
    std::string error;  // a failure's text; for a handshake failure its start
    bool plainHttpSeen;
  } cases[] = {
      {"complete handshake", OpensslClient("-tls1_3"), IoStatus::Done, "", false},
      {"closes before a byte", Sends(""), IoStatus::Failed, closed, false},
      // A record header that announces 512 bytes, then 20 of them.
      {"closes inside the hello", Sends(std::string("\x16\x03\x01\x02\x00", 5) + std::string(20, '\x01')),
       IoStatus::Failed, closed, false},
      {"plain HTTP", Sends("GET / HTTP/1.1\r\nHost: h\r\n\r\n"), IoStatus::Failed,
       "the client did not speak TLS; this port expects https", true},
      {"garbage after a handshake record header", Sends(std::string("\x16\x03\x01\x00\x05hello", 10)),
       IoStatus::Failed, "TLS handshake failed (", false},
      // The library's "unsupported protocol": 0x0A000102.
      {"TLS 1.1 only", OpensslClient("-tls1_1 -cipher DEFAULT@SECLEVEL=0"), IoStatus::Failed,
       "TLS handshake failed (167772418)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = AcceptFrom(c.client);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(outcome.plainHttpSeen, c.plainHttpSeen);
    if (c.error.ends_with("(")) {
      // The library's error code, a number other than 0, closes the text.
      ASSERT_TRUE(outcome.error.ends_with(")")) << outcome.error;
      std::string number = outcome.error.substr(c.error.size(), outcome.error.size() - c.error.size() - 1);
      EXPECT_NE(std::stoll(number), 0) << outcome.error;
    }
  }
}

TEST(TlsAccept, WithoutCredentialsTlsIsNotStarted) {
  TlsConnection connection;
  platform::Socket socket;
  std::string error;
  EXPECT_EQ(TlsAccept(connection, socket, nullptr, error), IoStatus::Failed);
  EXPECT_EQ(error, "TLS is not started");
  platform::TlsServerCredentials empty;
  EXPECT_EQ(TlsAccept(connection, socket, &empty, error), IoStatus::Failed);
  EXPECT_EQ(error, "TLS is not started");
}

}  // namespace
}  // namespace tarv::net
