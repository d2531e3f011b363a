#pragma once

// The listener of the web server's logging events: each event becomes one
// line in the W3C extended format, handed to a callback. On this system the
// real-time session is a stand-in: a FIFO at EtwFeedPath into which the web
// server's side writes one event per line, a JSON object of the event's
// properties (strings, and unsigned whole numbers for the numeric ones).
// One listener per process.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarv::net {

struct EtwOptions {
  EtwOptions() : sessionName("Tarv") {}

  std::string sessionName;  // "Tarv" when empty
  std::function<void(const std::string&)> onLine;
};

// What the agent's status shows, read under the listener's lock.
struct EtwCounters {
  bool running = false;
  uint64_t events = 0;  // received since the last start
  int64_t since = 0;    // Unix time of the last start
};

using EtwProperties = std::vector<std::pair<std::string, std::string>>;

// Starts the session and its reading thread. False with a sentence; the
// listener then stays stopped and may be started again.
bool StartEtw(const EtwOptions& options, std::string& error);

// Stops everything; does nothing when not running. Meant for process exit.
void StopEtw();

EtwCounters EtwCountersNow();

// Where the session of that name is fed: <program data>/etw/<name>.events.
std::string EtwFeedPath(const std::string& sessionName);

// One event as the reading thread receives it.
void EtwEventCallback(std::string_view event);

// The (name, value) pairs of an event, in order: strings as they are,
// unsigned whole numbers in decimal; other values (signed or fractional
// numbers, booleans, nulls, arrays, objects) are skipped. Empty when the
// event cannot be read.
EtwProperties EtwEventProperties(std::string_view event);

// One W3C line: the entries of the field list in order, separated by single
// blanks; date and time now (UTC), every other field the value of the first
// property mapped to it, "-" when none.
std::string EtwW3cLine(const EtwProperties& properties, const std::vector<std::string>& fields);

// "-" for an empty value, else the value with each blank written '+' (tabs
// and line ends too, so that a value never splits the line).
std::string PlusForBlanks(std::string_view value);

// The 18 fields of the line, in order.
std::vector<std::string> EtwDefaultFields();

// The W3C field of an event property (exact, case-sensitive); empty when the
// property is not used.
std::string_view EtwFieldOf(std::string_view property);

}  // namespace tarv::net
