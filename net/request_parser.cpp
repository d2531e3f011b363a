/*
 * Reads an HTTP request head in two separate ways built on the same helpers. ScanRequestHead
 * judges the head and collects a few facts without building maps; ParseRequestHead fills an
 * HttpRequest and enforces none of those limits itself. Both cut the head with SplitHead and visit
 * its lines with WalkHeaders, so they agree on path, token and length. The two finders search a
 * buffer for the end of a head and for stray line feeds. Nothing is kept between calls.
 */
#include "net/request_parser.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/text.h"

namespace tarv::net {
namespace {

// The pieces of a head both readers walk: false when it has no request line
// with a method before a blank.
bool SplitHead(std::string_view head, std::string_view& method, std::string_view& target,
               std::string_view& headers) {
  size_t lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  size_t space = line.find(' ');
  if (line.empty() || space == std::string_view::npos) return false;
  method = line.substr(0, space);
  std::string_view rest = line.substr(space + 1);
  // Without a second blank the whole rest of the line is the target, and the version is not looked
  // at. "GET /a?b=1 HTTP/1.1" gives the target "/a?b=1".
  target = rest.substr(0, rest.find(' '));
  headers = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  return true;
}

// Calls visit(name, value) for each header line that holds a colon, the
// value's leading blanks and tabs skipped; false, part-way, at a line past
// `mostLines` lines.
template <typename Visit>
bool WalkHeaders(std::string_view headers, size_t mostLines, Visit visit) {
  for (size_t lines = 1; !headers.empty(); ++lines) {
    // Lines without a colon count too. The test comes before the visit, so with a limit of 100 the
    // 101st line is not visited.
    if (lines > mostLines) return false;
    size_t end = headers.find("\r\n");
    std::string_view header = headers.substr(0, end);
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
    size_t colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = header.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    visit(header.substr(0, colon), value);
  }
  return true;
}

// A Content-Length is decimal digits alone (blanks around them aside): a
// sign, a list or any other text could be read as another length by a proxy
// in front of this server.
bool DigitsOnly(std::string_view value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
}

// A line that starts with a blank continues the one before it (an obsolete
// fold), which a proxy may join and this server would read as two lines.
bool FoldedLine(std::string_view headers) {
  // The first header line needs its own test, because SplitHead has already cut off the line end
  // in front of it.
  return (!headers.empty() && (headers.front() == ' ' || headers.front() == '\t')) ||
         headers.find("\r\n ") != std::string_view::npos || headers.find("\r\n\t") != std::string_view::npos;
}

}  // namespace

HeadCheck ScanRequestHead(std::string_view head, HeadFacts& facts) {
  facts = HeadFacts{};
  std::string_view method;
  std::string_view target;
  std::string_view headers;
  if (!SplitHead(head, method, target, headers)) return HeadCheck::Malformed;
  size_t mark = target.find('?');
  facts.path = UrlDecode(target.substr(0, mark));
  if (mark != std::string_view::npos) {
    // Pieces are separators plus one, empty pieces included: 999 "&" make 1000 pieces and pass,
    // one more is refused.
    size_t pieces = 1;
    for (size_t at = target.find('&', mark); at != std::string_view::npos; at = target.find('&', at + 1)) {
      if (++pieces > kMaxQueryParameters) return HeadCheck::TooManyParameters;
    }
  }
  if (FoldedLine(headers)) return HeadCheck::FoldedHeader;
  bool lengthSeen = false;
  bool badLength = false;
  bool transferEncoding = false;
  int tokens = 0;
  int sessions = 0;
  int pairs = 0;
  bool counted = WalkHeaders(headers, kMaxHeaderLines, [&](std::string_view name, std::string_view value) {
    if (EqualsIgnoringAsciiCase(name, "content-length")) {
      const uint64_t length = ParseContentLength(value);
      // The same length given twice passes; "5" and then "6" does not. DigitsOnly is needed beside
      // the parse, which reads both "+5" and "5, 5" as 5.
      badLength = badLength || !DigitsOnly(value) || (lengthSeen && length != facts.contentLength);
      lengthSeen = true;
      facts.contentLength = length;
    } else if (EqualsIgnoringAsciiCase(name, "transfer-encoding")) {
      transferEncoding = true;
    } else if (EqualsIgnoringAsciiCase(name, "x-tarv-token")) {
      ++tokens;
      // A view into head, not a copy, so it is valid only while the caller keeps those bytes.
      facts.token = value;
    } else if (EqualsIgnoringAsciiCase(name, "x-tarv-session")) {
      ++sessions;
    } else if (EqualsIgnoringAsciiCase(name, "x-tarv-pair")) {
      ++pairs;
    }
  });
  // Tested first, because a walk that stopped early leaves the counts and flags below incomplete.
  if (!counted) return HeadCheck::TooManyHeaders;
  if (tokens > 1 || sessions > 1 || pairs > 1) return HeadCheck::RepeatedKey;
  if (transferEncoding) return HeadCheck::TransferEncoding;
  return badLength ? HeadCheck::BadContentLength : HeadCheck::Ok;
}

size_t FindBareLineFeed(std::string_view buffer, size_t from, size_t to) {
  to = std::min(to, buffer.size());
  // npos is larger than the clamped end, so it stops the loop as well.
  for (size_t at = buffer.find('\n', from); at < to; at = buffer.find('\n', at + 1)) {
    // The byte before may lie in front of `from`, so a CR LF split between two searches is not
    // taken for a bare line feed. A line feed at offset 0 counts as bare.
    if (at == 0 || buffer[at - 1] != '\r') return at;
  }
  return std::string_view::npos;
}

size_t FindHeadEnd(std::string_view buffer, size_t from) {
  if (from > buffer.size()) return std::string_view::npos;
  return buffer.find("\r\n\r\n", from);
}

uint64_t ParseContentLength(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  uint64_t number = 0;
  bool overflow = false;
  bool digits = false;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    digits = true;
    uint64_t digit = static_cast<uint64_t>(value[i] - '0');
    // Tested before the multiplication, which could wrap. 1844674407370955161 followed by 5 just
    // fits in 64 bits; followed by 6 it sets the flag, and number is ignored from then on.
    if (number > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
    number = number * 10 + digit;
  }
  if (!digits) return 0;
  if (overflow) return std::numeric_limits<uint64_t>::max();
  // "-1" wraps to the largest 64-bit value, while "-0" stays 0.
  return negative ? 0 - number : number;
}

// Cuts at "?", "&" and "=" before decoding, so an escaped "%26" stays part of its name or value.
// "a=1&b&c=d=e" gives a as "1", b as empty and c as "d=e". Entries already in request.query are
// not cleared first.
void ApplyTarget(std::string_view target, HttpRequest& request) {
  size_t mark = target.find('?');
  std::string_view path = target.substr(0, mark);
  if (mark != std::string_view::npos) {
    std::string_view query = target.substr(mark + 1);
    while (!query.empty()) {
      size_t amp = query.find('&');
      std::string_view piece = query.substr(0, amp);
      query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
      if (piece.empty()) continue;
      size_t equals = piece.find('=');
      if (equals == std::string_view::npos) {
        request.query[UrlDecode(piece)] = "";
      } else {
        request.query[UrlDecode(piece.substr(0, equals))] = UrlDecode(piece.substr(equals + 1));
      }
    }
  }
  request.path = UrlDecode(path);
}

bool ParseRequestHead(std::string_view head, HttpRequest& request, uint64_t& contentLength) {
  contentLength = 0;
  std::string_view method;
  std::string_view target;
  std::string_view headers;
  if (!SplitHead(head, method, target, headers)) return false;
  request.method = std::string(method);
  // This limit cannot be exceeded, so the result needs no check.
  WalkHeaders(headers, std::numeric_limits<size_t>::max(),
              [&](std::string_view rawName, std::string_view value) {
                std::string name = ToLowerAscii(rawName);
                // Must come before the next line, which moves name away. When a header is
                // repeated, the last value wins here and in the map.
                if (name == "content-length") contentLength = ParseContentLength(value);
                request.headers[std::move(name)] = std::string(value);
              });
  ApplyTarget(target, request);
  return true;
}

}  // namespace tarv::net
