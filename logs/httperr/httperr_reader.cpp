/*
 * A line that lies whole in one piece goes to the parser straight from the caller's bytes; only a
 * line cut by a piece boundary is copied into pending_. Feed is called for each piece in order and
 * Finish once after the last. Between calls, pending_ and overlong_ hold the state of the
 * unfinished line.
 */
#include "logs/httperr/httperr_reader.h"

#include <cstring>

namespace tarv {

HttpErrLineReader::HttpErrLineReader(HttpErrStats& stats, const TimeWindow& window, uint64_t maxLineLength)
    : stats_(stats), window_(window), maxLineLength_(maxLineLength) {}

void HttpErrLineReader::Feed(std::string_view bytes) {
  size_t start = 0;
  while (start < bytes.size()) {
    const void* found = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
    if (found == nullptr) break;
    size_t end = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    std::string_view piece = bytes.substr(start, end - start);
    // With a bound of 10, 6 carried bytes and 5 new ones make a bad line. A '\r' counts towards
    // the bound, since CountLine removes it later.
    if (overlong_ || pending_.size() + piece.size() > maxLineLength_) {
      CountOverlongLine();
    } else if (pending_.empty()) {
      CountLine(piece);
    } else {
      pending_.append(piece);
      CountLine(pending_);
    }
    pending_.clear();
    overlong_ = false;
    start = end + 1;
  }

  std::string_view rest = bytes.substr(start);
  if (overlong_) return;
  if (pending_.size() + rest.size() > maxLineLength_) {
    overlong_ = true;
    pending_.clear();
    return;
  }
  pending_.append(rest);
}

void HttpErrLineReader::Finish() {
  if (overlong_) {
    CountOverlongLine();
  } else if (!pending_.empty()) {
    CountLine(pending_);
  }
  pending_.clear();
  overlong_ = false;
}

void HttpErrLineReader::CountLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  ParseHttpErrLine(line, columns_, stats_, dayCache_, window_);
}

void HttpErrLineReader::CountOverlongLine() {
  ++stats_.lines;
  ++stats_.badLines;
}

}  // namespace tarv
