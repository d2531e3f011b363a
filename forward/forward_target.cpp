/*
 * Takes a target text apart and builds the bytes of one message. The header ends in a space, so
 * the body follows it directly, either raw or as a CEF record. Nothing here keeps state or takes a
 * lock, so the forwarder and the settings test share these functions.
 */
#include "forward/forward_target.h"

#include "core/cef.h"
#include "core/host_port.h"
#include "net/server_certificate.h"
#include "platform/clock.h"
#include "platform/machine_name.h"

namespace tarv::net {

ForwardTarget SplitForwardTarget(std::string_view target) {
  ForwardTarget out;
  if (target.starts_with("tcp://")) {
    out.tcp = true;
    out.prefixed = true;
    target.remove_prefix(6);
  } else if (target.starts_with("udp://")) {
    out.prefixed = true;
    target.remove_prefix(6);
  }
  HostPort parts;
  // An unreadable target comes back with an empty host, which callers must test; tcp and prefixed
  // keep what the scheme set.
  if (!SplitHostPort(target, parts)) return out;
  out.host = parts.host;
  if (!parts.port.empty()) out.port = parts.port;
  return out;
}

std::string SyslogHeaderAt(int64_t unixSeconds, const std::string& machine) {
  return "<14>1 " + FormatUtcTime(unixSeconds) + " " + machine + " Tarv - - - ";
}

std::string ForwardMessage(const std::string& header, bool cef, bool matched, std::string_view site,
                           std::string_view file, std::string_view line, bool tcp) {
  std::string message;
  // An estimate that saves regrowth: as CEF, an 800-byte line gets 100 spare bytes for escapes,
  // and more escapes just make the string grow.
  message.reserve(header.size() + line.size() + (cef ? 96 + site.size() + file.size() + line.size() / 8 : 0) +
                  1);
  message += header;
  if (cef) {
    message += matched ? "CEF:0|Kelvo.Net|Tarv|1.7.3|line|log line|3|"
                       : "CEF:0|Kelvo.Net|Tarv|1.7.3|line|log line|1|";
    message += "cs1Label=site cs1=";
    message += CefEscape(site);
    message += " fname=";
    message += CefEscape(file);
    message += " msg=";
    message += CefEscape(line);
  } else {
    message += line;
  }
  if (tcp) message += '\n';
  return message;
}

std::string ForwardMachineName() {
  std::string name = platform::MachineName();
  return name.empty() ? "unknown" : name;
}

}  // namespace tarv::net
