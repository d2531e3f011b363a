#pragma once

// A syslog receiver over TCP on 127.0.0.1 for the forwarder's tests: it
// accepts the forwarder's connections and collects what they send.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/network/socket.h"

namespace tarv::net::test {

class LoopbackReceiver {
 public:
  // On a free port, or on `port` (a receiver that comes back).
  explicit LoopbackReceiver(int port = 0) {
    std::string step;
    EXPECT_EQ(platform::ListenTcp4("127.0.0.1", port, 16, listener_, step), 0) << step;
    port_ = platform::LocalPort(listener_);
  }

  int port() const { return port_; }
  std::string Target() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

  // Takes the connections waiting now.
  void Accept() {
    for (;;) {
      platform::Socket accepted;
      std::string peer;
      if (platform::AcceptTcp(listener_, accepted, peer) != 0) return;
      connections_.push_back(std::move(accepted));
    }
  }

  // The LF-ended messages received until `count` of them are in or a second
  // passes without more; the connections are read in the order accepted.
  std::vector<std::string> Messages(size_t count) {
    const double end = platform::MonotonicSeconds() + 5;
    while (Count() < count && platform::MonotonicSeconds() < end) {
      Accept();
      texts_.resize(connections_.size());
      bool any = false;
      for (platform::Socket& connection : connections_) {
        char buffer[65536];
        size_t got = 0;
        if (platform::WaitReadable(connection, 20) &&
            connection.Receive(buffer, sizeof buffer, got) == platform::IoStatus::Done) {
          texts_[&connection - connections_.data()].append(buffer, got);
          any = true;
        }
      }
      if (!any && connections_.empty()) platform::WaitReadable(listener_, 20);
    }
    std::vector<std::string> out;
    for (const std::string& text : texts_) {
      size_t start = 0;
      for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        out.push_back(text.substr(start, lf - start));
        start = lf + 1;
      }
    }
    return out;
  }

  // Closes the connections taken so far, as a receiver that restarts.
  void CloseConnections() {
    Accept();
    connections_.clear();
    texts_.clear();
  }

  void Stop() {
    CloseConnections();
    listener_.Close();
  }

 private:
  size_t Count() const {
    size_t n = 0;
    for (const std::string& text : texts_)
      n += static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    return n;
  }

  platform::Socket listener_;
  int port_ = 0;
  std::vector<platform::Socket> connections_;
  std::vector<std::string> texts_;
};

}  // namespace tarv::net::test
