/*
 * Parses an HTTP response that arrives in pieces of any size. Feed appends the bytes to pending_,
 * and Step moves part_ through the head and the body, copying body bytes to body_ as they come.
 * ParseHead picks the kind of body from the status and headers. A body with neither a length nor
 * chunks is completed by Finish, not by Feed. Once the parser is complete or has failed, it stays
 * so.
 */
#include "net/response_parser.h"

#include <algorithm>
#include <limits>

#include "core/text.h"
#include "net/buffer_growth.h"

namespace tarv::net {
namespace {

// Bounds a chunk size line whose end has not arrived yet, extensions included.
constexpr size_t kMaxChunkLine = 1024;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict decimal: digits only, no sign, no overflow.
bool ParseLength(std::string_view text, uint64_t& value) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Allows for a 9 whatever the digit is, so it refuses slightly early: 18446744073709551615 is
    // turned down although it fits.
    if (value > (std::numeric_limits<uint64_t>::max() - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

// Skips the status line and gives an empty list when that line has no end. Repeated names are all
// kept, in order, and lines without a colon are left out.
std::vector<std::pair<std::string, std::string>> ParseResponseHeaders(std::string_view head) {
  std::vector<std::pair<std::string, std::string>> headers;
  size_t first = head.find("\r\n");
  if (head.size() < 2 || first == std::string_view::npos) return headers;
  std::string_view lines = head.substr(first + 2);
  while (!lines.empty()) {
    size_t end = lines.find("\r\n");
    std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers.emplace_back(ToLowerAscii(line.substr(0, colon)), std::string(value));
  }
  return headers;
}

ResponseParser::ResponseParser(uint64_t maxBody) : maxBody_(std::min(maxBody, kMaxResponseBody)) {}

bool ResponseParser::ParseHead(std::string_view head) {
  if (head.substr(0, 5) != "HTTP/") return false;
  size_t space = head.find(' ');
  // Three characters must follow the blank: in "HTTP/1.1 200" it is at 8 and the digits at 9 to
  // 11, so at least 12 are needed.
  if (space == std::string_view::npos || head.size() < space + 4) return false;
  int status = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (head[i] < '0' || head[i] > '9') return false;
    status = status * 10 + (head[i] - '0');
  }
  if (status < 100) return false;
  // part_ stays Head and nothing is stored, so Step goes on to read the next head. 101 counts as
  // final.
  if (status < 200 && status != 101) return true;  // an interim answer: the real one follows
  status_ = status;
  headers_ = ParseResponseHeaders(head);

  bool chunked = false;
  bool hasLength = false;
  uint64_t length = 0;
  for (const auto& [name, value] : headers_) {
    if (name == "transfer-encoding") {
      chunked = ToLowerAscii(value).find("chunked") != std::string::npos;
    } else if (name == "content-length") {
      uint64_t this_length = 0;
      // A bad length fails the response even if its status or chunked coding would make the length
      // irrelevant. Equal repeats pass.
      if (!ParseLength(value, this_length) || (hasLength && this_length != length)) return false;
      hasLength = true;
      length = this_length;
    }
  }
  // The order matters: these statuses end without a body whatever the headers say, and chunked
  // coding wins over a declared length.
  if (status == 204 || status == 304) {
    part_ = Part::Done;
  } else if (chunked) {
    part_ = Part::ChunkSize;
  } else if (hasLength) {
    // Tested before the reserve, so that a declared size alone cannot cause a huge allocation.
    // Step turns the false into a failure, and bodyTooLarge_ tells why.
    if (length > maxBody_) {
      bodyTooLarge_ = true;
      return false;
    }
    // The whole body is announced: one allocation of exactly its size.
    body_.reserve(static_cast<size_t>(length));
    remaining_ = length;
    part_ = length == 0 ? Part::Done : Part::Length;
  } else {
    part_ = Part::UntilClose;
  }
  return true;
}

ResponseParser::State ResponseParser::Fail() {
  part_ = Part::Broken;
  pending_.clear();
  pending_.shrink_to_fit();
  return State::Failed;
}

ResponseParser::State ResponseParser::TooLarge() {
  bodyTooLarge_ = true;
  return Fail();
}

ResponseParser::State ResponseParser::Feed(std::string_view bytes) {
  if (part_ == Part::Broken) return State::Failed;
  if (part_ == Part::Done) return State::Complete;
  pending_.append(bytes);
  return Step();
}

ResponseParser::State ResponseParser::Step() {
  size_t used = 0;
  // Leaves pending_ untouched so that rest stays valid; used bytes are erased once, after the
  // loop.
  auto take = [&](size_t count) {
    AppendGrowing(body_, std::string_view(pending_).substr(used, count), static_cast<size_t>(maxBody_));
    used += count;
  };
  State state = State::NeedMore;
  for (;;) {
    std::string_view rest = std::string_view(pending_).substr(used);
    if (part_ == Part::Head) {
      size_t end = rest.find("\r\n\r\n");
      if (end == std::string_view::npos) {
        if (rest.size() > kMaxResponseHead) return Fail();
        break;
      }
      // The + 2 keeps the last line end, which ParseResponseHeaders needs even when the head is a
      // status line alone. The + 4 below skips the blank line too.
      if (!ParseHead(rest.substr(0, end + 2))) return Fail();
      used += end + 4;
    } else if (part_ == Part::Length) {
      size_t count = static_cast<size_t>(std::min<uint64_t>(remaining_, rest.size()));
      take(count);
      remaining_ -= count;
      if (remaining_ > 0) break;
      part_ = Part::Done;
    } else if (part_ == Part::UntilClose) {
      if (body_.size() + rest.size() > maxBody_) return TooLarge();
      take(rest.size());
      break;
    } else if (part_ == Part::ChunkSize) {
      size_t end = rest.find("\r\n");
      if (end == std::string_view::npos) {
        if (rest.size() > kMaxChunkLine) return Fail();
        break;
      }
      // What follows ";" is an extension and is ignored. Without one, find gives npos and min
      // picks end.
      std::string_view line = rest.substr(0, std::min(end, rest.find(';')));
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
      // 15 hex digits are at most 60 bits, so size cannot wrap.
      if (line.empty() || line.size() > 15) return Fail();
      uint64_t size = 0;
      for (char c : line) {
        int digit = HexDigit(c);
        if (digit < 0) return Fail();
        size = size * 16 + static_cast<uint64_t>(digit);
      }
      used += end + 2;
      if (size == 0) {
        part_ = Part::Trailer;
        // From here on remaining_ counts trailer bytes read, not body bytes still due.
        remaining_ = 0;
      } else {
        if (body_.size() + size > maxBody_) return TooLarge();
        remaining_ = size;
        part_ = Part::ChunkData;
      }
    } else if (part_ == Part::ChunkData) {
      size_t count = static_cast<size_t>(std::min<uint64_t>(remaining_, rest.size()));
      take(count);
      remaining_ -= count;
      if (remaining_ > 0) break;
      part_ = Part::ChunkEnd;
    } else if (part_ == Part::ChunkEnd) {
      // The two bytes may arrive in separate feeds.
      if (rest.size() < 2) break;
      if (rest.substr(0, 2) != "\r\n") return Fail();
      used += 2;
      part_ = Part::ChunkSize;
    } else if (part_ == Part::Trailer) {
      size_t end = rest.find("\r\n");
      if (end == std::string_view::npos) {
        if (remaining_ + rest.size() > kMaxResponseHead) return Fail();
        break;
      }
      used += end + 2;
      remaining_ += end + 2;  // trailer bytes so far
      // An empty line ends the trailer, even when no trailer line came before it.
      if (end == 0) part_ = Part::Done;
    } else {
      break;
    }
  }
  if (part_ == Part::Done) {
    state = State::Complete;
    // Bytes after the end of the response are dropped.
    pending_.clear();
  } else {
    // Keeps the unused rest, such as half a size line, for the next Feed.
    pending_.erase(0, used);
  }
  return state;
}

// A response that stops inside its head, a declared length or its chunks has been cut short and
// fails.
ResponseParser::State ResponseParser::Finish() {
  if (part_ == Part::Done || part_ == Part::UntilClose) {
    part_ = Part::Done;
    return State::Complete;
  }
  return Fail();
}

}  // namespace tarv::net
