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

// Reads one line from standard input without its line feed, a byte at a
// time so that nothing after it is taken from the input. With hideInput and
// a terminal on standard input, the terminal does not echo while the line is
// typed; its settings come back afterwards, also when a signal ends the
// process meanwhile.
LineRead ReadStandardInputLine(std::string& line, size_t maxBytes, bool hideInput);

// Waits for one byte of standard input (the Enter of "press Enter").
void ReadStandardInputByte();

// Overwrites the bytes so that a secret does not stay in freed memory.
void WipeBytes(std::string& bytes);

}  // namespace tarv::platform
