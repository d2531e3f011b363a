/*
 * Sends one built-in test line to a target and returns a word for the outcome. It looks up the
 * address, opens a socket of its own and sends once, leaving the running forwarder, its lock and
 * its counters untouched. An empty result means success, and detail then names the host, port and
 * transport; after a failure detail holds the cause, if there is one to give.
 */
#include <string>

#include "core/host_port.h"
#include "core/text.h"
#include "forward/forward.h"
#include "forward/forward_target.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "platform/network/socket.h"

namespace tarv::net {
namespace {

constexpr char kCefPayload[] =
    "CEF:0|Kelvo.Net|Tarv|1.7.3|settings.test|Tarv test line|1|src=127.0.0.1 request=/tarv/test msg=This is "
    "a "
    "test line from the Tarv settings screen; nothing is wrong";
constexpr char kRawPayload[] =
    "127.0.0.1 - - [-] \"GET /tarv/test HTTP/1.1\" 200 0 \"-\" \"Tarv settings screen: test line\"";

// 0 when the whole message went; else the errno of the failing step.
int SendOnce(const ForwardTarget& target, const platform::SocketAddress& address, const std::string& message,
             bool& noSocket) {
  platform::Socket socket;
  if (int failed = platform::OpenSocketFor(address, socket); failed != 0) {
    noSocket = true;
    return failed;
  }
  // No connect and no wait for a refusal: 0 means the system took the datagram, not that a
  // receiver got it.
  if (!target.tcp) return platform::SendDatagram(socket, address, message);
  if (int failed = platform::ConnectSocketTo(socket, address, kForwardDeadlineMillis); failed != 0)
    return failed;
  socket.SetTimeouts(kForwardDeadlineMillis, kForwardDeadlineMillis);
  return platform::SendWhole(socket, message);
}

}  // namespace

std::string TryForward(const std::string& target, const std::string& format, std::string& detail) {
  detail.clear();
  const ForwardTarget parts = SplitForwardTarget(target);
  // Stricter than ConfigureForward, which takes a bare host:port as UDP.
  if (!parts.prefixed || parts.host.empty()) return "bad.forward";
  // Any format other than cef, an empty one included, sends the raw line; the LF goes over UDP
  // too.
  const std::string message = SyslogHeaderAt(platform::NowUnix(), ForwardMachineName()) +
                              (EqualsIgnoringAsciiCase(format, "cef") ? kCefPayload : kRawPayload) + "\n";
  platform::SocketAddress address;
  if (platform::ResolveFirstAddress(parts.host, parts.port, parts.tcp, kForwardDeadlineMillis, address) !=
      0) {
    detail = "nameNotResolved";
    return "try.noAnswer";
  }
  bool noSocket = false;
  if (int failed = SendOnce(parts, address, message, noSocket); failed != 0) {
    // Without a socket nothing reached the network, so detail stays empty.
    if (!noSocket) detail = HttpErrorWord(failed);
    return "try.noAnswer";
  }
  detail = JoinHostPort(parts.host, parts.port) + (parts.tcp ? " (tcp)" : " (udp)");
  return "";
}

}  // namespace tarv::net
