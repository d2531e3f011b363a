#pragma once

// Reading the head of one request: the request line, the headers and the
// declared body length. Pure functions over bytes already received.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_message.h"

namespace tarv::net {

// A head may not grow past this, nor a body read into memory.
inline constexpr uint64_t kMaxHeadBytes = 4194304;
inline constexpr uint64_t kMaxBodyBytes = 4194304;
// The limit of a keyed body to a path that keeps its bodies in files.
inline constexpr uint64_t kMaxKeyedBodyBytes = 1073741824;

// A head may hold at most this many header lines, and its target this many
// query parameters: past them the head is refused before any map is built.
inline constexpr size_t kMaxHeaderLines = 100;
inline constexpr size_t kMaxQueryParameters = 1000;

// What the server needs of a head before the body and the handler: whether
// the head is usable, the declared body length and the key header that may
// raise the body limit.
enum class HeadCheck {
  Ok,
  Malformed,
  TooManyHeaders,
  TooManyParameters,
  BadContentLength,
  TransferEncoding,
  FoldedHeader,
  RepeatedKey
};
struct HeadFacts {
  uint64_t contentLength = 0;
  std::string_view token;  // the last X-Tarv-Token value, as ParseRequestHead keeps it
  std::string path;        // decoded, as ParseRequestHead gives it
};

// One pass over the head, no maps: Malformed as ParseRequestHead refuses a
// head, TooManyHeaders past kMaxHeaderLines lines after the request line,
// TooManyParameters past kMaxQueryParameters pieces of the query string,
// BadContentLength for a Content-Length that is not digits alone or differs
// from an earlier one, TransferEncoding for any Transfer-Encoding,
// FoldedHeader for a header line that starts with a blank, RepeatedKey for
// X-Tarv-Token, X-Tarv-Session or X-Tarv-Pair given twice: a body is only
// ever read by its length and a key is read once, so a head that could be
// read two ways is refused.
HeadCheck ScanRequestHead(std::string_view head, HeadFacts& facts);

// The offset of the first line feed in [from, to) of `buffer` that does not
// follow a carriage return; npos when none.
size_t FindBareLineFeed(std::string_view buffer, size_t from, size_t to);

// The offset of the first CR LF CR LF at or after `from`; npos when none.
size_t FindHeadEnd(std::string_view buffer, size_t from);

// A Content-Length value read as the C library reads an unsigned number:
// leading blanks, an optional sign, decimal digits; no digits give 0, an
// overflow gives the largest value and a minus sign wraps, so that a negative
// length counts as too large.
uint64_t ParseContentLength(std::string_view value);

// Fills method, path, query and headers from the text before the blank line,
// and the declared body length. False for an empty request line or one
// without a space.
bool ParseRequestHead(std::string_view head, HttpRequest& request, uint64_t& contentLength);

// Splits a request target at its first "?" into the decoded path and query.
void ApplyTarget(std::string_view target, HttpRequest& request);

}  // namespace tarv::net
