#pragma once

// Helpers for the network tests: a raw client that sends exact bytes and
// keeps everything the server sends back, and a free local port.

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/network/socket.h"
#include "platform/network/tls.h"

namespace tarv::test {

struct RawAnswer {
  std::string bytes;
  bool closed = false;  // the server closed; false when the wait ran out
  double seconds = 0;   // from connecting to the close
};

// Connects to 127.0.0.1:port, sends `request` (then ends the sending side
// when `endInput`, so the server need not wait for more), and reads until the server closes or `waitMillis` pass.
inline RawAnswer RawExchange(int port, std::string_view request, bool endInput = true, int waitMillis = 5000) {
  RawAnswer answer;
  double start = platform::MonotonicSeconds();
  platform::Socket socket;
  if (platform::ConnectTcp("127.0.0.1", port, 2000, socket) != 0) return answer;
  socket.SendAll(request);
  if (endInput) socket.ShutdownSend();
  double end = start + waitMillis / 1000.0;
  char chunk[16384];
  for (;;) {
    int left = static_cast<int>((end - platform::MonotonicSeconds()) * 1000.0);
    if (left <= 0 || !platform::WaitReadable(socket, left)) break;
    size_t received = 0;
    platform::IoStatus status = socket.Receive(chunk, sizeof chunk, received);
    if (status != platform::IoStatus::Done) {
      answer.closed = true;
      break;
    }
    answer.bytes.append(chunk, received);
  }
  answer.seconds = platform::MonotonicSeconds() - start;
  return answer;
}

// Drives one TLS handshake over a non-blocking socket, either side, until it
// ends or `waitMillis` pass.
inline platform::IoStatus DriveHandshake(platform::Socket& socket, platform::TlsSession& tls,
                                         int waitMillis) {
  double end = platform::MonotonicSeconds() + waitMillis / 1000.0;
  for (;;) {
    platform::IoStatus status = tls.Handshake();
    int left = static_cast<int>((end - platform::MonotonicSeconds()) * 1000.0);
    if (left <= 0) return status;
    if (status == platform::IoStatus::WantRead) {
      platform::WaitReadable(socket, left);
    } else if (status == platform::IoStatus::WantWrite) {
      platform::WaitWritable(socket, left);
    } else {
      return status;
    }
  }
}

// Writes all of `data` over a non-blocking TLS session; false on failure.
inline bool TlsWriteAll(platform::Socket& socket, platform::TlsSession& tls, std::string_view data) {
  while (!data.empty()) {
    size_t written = 0;
    platform::IoStatus status = tls.Write(data.data(), data.size(), written);
    if (status == platform::IoStatus::WantWrite || status == platform::IoStatus::WantRead) {
      if (!platform::WaitWritable(socket, 2000)) return false;
      continue;
    }
    if (status != platform::IoStatus::Done) return false;
    data.remove_prefix(written);
  }
  return true;
}

// A port nothing listens on right now.
// It is taken below the range the kernel hands to outgoing connections, so
// that no client socket of a test running beside this one takes it before
// the peer binds it, and at random, so that tests side by side rarely choose
// the same.
inline int FreePort() {
  int below = 32768;
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  range >> below;
  std::random_device random;
  std::string step;
  for (int i = 0; i < 100 && below > 2048; ++i) {
    const int low = std::max(1024, below - 12000);
    const int port = low + static_cast<int>(random() % static_cast<unsigned>(below - low));
    platform::Socket socket;
    if (platform::ListenTcp4("127.0.0.1", port, 1, socket, step) == 0) return port;
  }
  platform::Socket socket;
  if (platform::ListenTcp4("127.0.0.1", 0, 1, socket, step) != 0) return 0;
  return platform::LocalPort(socket);
}

// The body of an HTTP answer: what follows the blank line.
inline std::string BodyOf(const std::string& answer) {
  size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

}  // namespace tarv::test
