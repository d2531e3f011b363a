#pragma once

// Cuts the bytes of an HTTPERR file, delivered in pieces of any size, into
// lines and counts each one. A line cut by a piece boundary is carried over;
// the carried text is bounded, and a line longer than the bound counts as one
// bad line instead of growing without limit.

#include <cstdint>
#include <string>
#include <string_view>

#include "logs/httperr/httperr.h"

namespace tarv {

class HttpErrLineReader {
 public:
  HttpErrLineReader(HttpErrStats& stats, const TimeWindow& window, uint64_t maxLineLength);

  // Counts every line that ends in `bytes`; the text after the last line end
  // waits for the next piece.
  void Feed(std::string_view bytes);

  // The end of the input: a last line without a line end is counted too.
  void Finish();

 private:
  void CountLine(std::string_view line);
  void CountOverlongLine();

  HttpErrStats& stats_;
  TimeWindow window_;
  uint64_t maxLineLength_;
  HttpErrColumns columns_;
  HttpErrDayCache dayCache_;
  std::string pending_;
  bool overlong_ = false;  // the pending line has passed the bound; its text is dropped
};

}  // namespace tarv
