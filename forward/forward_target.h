#pragma once

// The parts of a forward target and the messages the forwarder sends; shared
// by the forwarder and its live test.

#include <string>
#include <string_view>

namespace tarv::net {

struct ForwardTarget {
  bool tcp = false;
  bool prefixed = false;  // "udp://" or "tcp://" was given
  std::string host;  // without brackets; empty when the target is not host[:port]
  std::string port = "514";
};

// "tcp://" selects TCP; "udp://" or no prefix UDP. The rest is host[:port] as
// SplitHostPort reads it, 514 when no port is written.
ForwardTarget SplitForwardTarget(std::string_view target);

// The header for a given time and machine name.
std::string SyslogHeaderAt(int64_t unixSeconds, const std::string& machine);

// One message of a forwarded line: the header and the line as it is, or a
// CEF record of severity 3 (matched a query) or 1 (every line); a LF ends it
// over TCP.
std::string ForwardMessage(const std::string& header, bool cef, bool matched, std::string_view site,
                           std::string_view file, std::string_view line, bool tcp);

// This machine's name, "unknown" when the system cannot give it.
std::string ForwardMachineName();

// How long a lookup, a connect and a send may take before the message counts
// as failed: a dead or slow receiver never holds the agent round for long.
inline constexpr int kForwardDeadlineMillis = 5000;

}  // namespace tarv::net
