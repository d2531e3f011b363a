/*
 * Decides from the bind address and the Host header whether a request is answered. A role bound
 * beyond the loopback takes any Host; otherwise the port is cut off and the rest is compared with
 * the local names. The refusal builds its list of names from the same machine name.
 */
#include "api/host_check.h"

#include <string>
#include <string_view>

#include "api/role_state.h"
#include "core/text.h"
#include "platform/machine_name.h"
#include "platform/network/socket.h"

namespace tarv::net {
namespace {

bool ListensOnLoopbackAlone() {
  const std::string& bind = serverOptions.bindAddress;
  // The settings screen listens on 127.0.0.1 when it is given no address.
  if (bind.empty()) return !serverOptions.serve;
  return bind.starts_with("127.");
}

// The host of a Host value: "[::1]" of "[::1]:7788", "web01" of "web01:7788".
std::string_view HostPart(std::string_view value) {
  // An IPv6 address holds colons of its own, so the closing bracket, not the first colon, marks
  // its end.
  if (value.starts_with('[')) {
    const size_t close = value.find(']');
    return close == std::string_view::npos ? value : value.substr(0, close + 1);
  }
  const size_t colon = value.find(':');
  return colon == std::string_view::npos ? value : value.substr(0, colon);
}

}  // namespace

bool HostAllowed(const HttpRequest& request) {
  if (!ListensOnLoopbackAlone()) return true;
  const std::string value = request.Header("host");
  if (value.empty()) return true;
  const std::string_view host = HostPart(value);
  if (EqualsIgnoringAsciiCase(host, "localhost") || host == "[::1]") return true;
  // A DNS name such as 127.example.com also starts with "127.", so the text must be an IPv4
  // address as well.
  if (host.starts_with("127.") && platform::IsIpv4Address(host)) return true;
  const std::string machine = platform::MachineName();
  // A Host of ":7788" leaves an empty host, which would equal an empty machine name.
  return !machine.empty() && EqualsIgnoringAsciiCase(host, machine);
}

HttpResponse WrongHostResponse(const HttpRequest& request) {
  const std::string machine = platform::MachineName();
  return JsonErrorResponse(421, "wrongHost",
                           "this Tarv listens on this machine alone and answers to localhost, 127.0.0.1, [::1]" +
                               (machine.empty() ? std::string() : " or " + VisibleText(machine)) + ", not to " +
                               VisibleText(std::string(HostPart(request.Header("host")))));
}

}  // namespace tarv::net
