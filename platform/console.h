#pragma once

// The terminal the program runs in: whether it has one of its own, and lines
// read from standard input with the echo off for secrets.

#include <cstddef>
#include <string>

namespace tarv::platform {

bool StandardInputIsTerminal();

// True when standard input is a terminal and this process leads its session:
// it was started in a terminal window of its own (a launcher or desktop
// entry), not from a shell that stays behind when it ends.
bool OwnsTerminalSession();

enum class LineRead {
  Line,     // a line (possibly empty) was read
  End,      // the input ended before any byte
  TooLong,  // the line was longer than the limit; it was read and dropped
  Failed,   // a read error
};

// While it lives, the terminal on standard input (if any) does not echo what
// is typed; its settings come back afterwards, also when a signal ends the
// process meanwhile. Made before the prompt is shown, so that nothing typed
// after the prompt is ever echoed.
class EchoOff {
 public:
  EchoOff();
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool active_ = false;
};

// Reads one line from standard input without its line feed, a byte at a
// time so that nothing after it is taken from the input.
LineRead ReadStandardInputLine(std::string& line, size_t maxBytes);

// Waits for one byte of standard input (the Enter of "press Enter").
void ReadStandardInputByte();

// Overwrites the bytes so that a secret does not stay in freed memory.
void WipeBytes(std::string& bytes);

}  // namespace tarv::platform
