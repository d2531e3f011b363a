#pragma once

// Reading an HTTP/1.1 answer as its bytes arrive: the status line, the
// headers, and a body framed by Content-Length, by chunks, or by the end of
// the connection. Bounded: a head, a chunk-size line or a trailer that grows
// past its limit, and a body past the caller's limit, fail the answer.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarv::net {

inline constexpr size_t kMaxResponseHead = 1048576;
// The largest body any caller may ask for.
inline constexpr uint64_t kMaxResponseBody = 1073741824;

class ResponseParser {
 public:
  enum class State { NeedMore, Complete, Failed };

  // A body longer than `maxBody` (at most kMaxResponseBody) fails the answer.
  explicit ResponseParser(uint64_t maxBody = kMaxResponseBody);

  // Takes the next received bytes.
  State Feed(std::string_view bytes);
  // The input ended: an answer framed by the end of the connection is now
  // complete; any other unfinished answer failed.
  State Finish();

  int status() const { return status_; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  std::string& body() { return body_; }
  // The answer failed because its body was longer than the limit.
  bool bodyTooLarge() const { return bodyTooLarge_; }

 private:
  enum class Part { Head, Length, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose, Done, Broken };

  bool ParseHead(std::string_view head);
  State Step();
  State Fail();
  State TooLarge();

  Part part_ = Part::Head;
  std::string pending_;  // received bytes not yet consumed
  int status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
  uint64_t remaining_ = 0;
  uint64_t maxBody_;
  bool bodyTooLarge_ = false;
};

// The header lines of a raw head (status line first, lines ending in CR LF):
// names lower-cased, values without leading spaces, lines without ":" left
// out, repeats kept in order.
std::vector<std::pair<std::string, std::string>> ParseResponseHeaders(std::string_view head);

}  // namespace tarv::net
