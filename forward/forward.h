#pragma once

// The log forwarder: the new lines of the logs the agent reads go to a SIEM
// as syslog messages (an RFC 5424 header, then the raw line or a CEF record),
// over UDP (one datagram each) or TCP (one connection, a LF after each), all
// lines or only those that match a query. One forwarder per process.

#include <cstdint>
#include <string>

#include "scan/sources.h"

namespace tarv::net {

struct ForwardOptions {
  std::string target;  // "udp://" or "tcp://" host[:port]; empty = off
  std::string what;    // search query; empty = every line
  std::string format;  // "raw", "cef" or empty (raw)
  std::string site;    // used when ForwardFileRange is given no site
};

// What the agent's status shows, read under the forwarder's lock.
struct ForwardCounters {
  bool enabled = false;
  uint64_t lines = 0;     // messages sent since the process started
  uint64_t failures = 0;  // messages not sent
  std::string lastError;
  int64_t downSince = 0;  // when the outage in progress began; 0 while messages go
};

// Replaces the configuration (the counters stay). False with a sentence, and
// forwarding off, for a target, query or format that is wrong; a target that
// cannot be reached now is an outage that the rounds try to end.
bool ConfigureForward(const ForwardOptions& options, std::string& error);

// Tries the target again when it was out of reach; once per agent round.
void ForwardRetry();

bool ForwardEnabled();

// Sends the lines of bytes [from, to) of the log file: every line but empty
// ones and '#' directives, or with a query the lines that match it, found
// kMaxForwardMatches at a time. The outcome is in the counters. Returns how far the
// range is done: `to`, or where the first line that the receiver could not
// take begins, from which a later call sends again once it is back.
uint64_t ForwardFileRange(const SourceFile& file, uint64_t from, uint64_t to, const std::string& site);

// Lines of a log held for the receiver longer than the store keeps a log
// (keepDays) are given up, and so are those of a compressed log that cannot
// be unpacked (keepDays 0; their number is not known, lines 0): the sentence
// goes in lastError and to the console.
void ForwardSkipped(const std::string& path, uint64_t lines, int keepDays);

ForwardCounters ForwardCountersNow();

// One test message to the target, touching none of the forwarder's state:
// "" with detail host:port and protocol, else "bad.forward" or
// "try.noAnswer" with the cause in detail.
std::string TryForward(const std::string& target, const std::string& format, std::string& detail);

// "<14>1 " + the UTC time + " " + the machine's name + " Tarv - - - ".
std::string SyslogHeader();

inline constexpr uint64_t kMaxForwardMatches = 100000;

}  // namespace tarv::net
