/*
 * Reads a space-separated access-log line with one pointer that moves left to right, and gives up
 * at the first break in the layout. Columns are kept in local slices until the whole line fits and
 * are only then written to the record, so the checks must stay ahead of the stores. The bracketed
 * time, the request line and the response time have converters of their own, some of which the
 * JSON reader calls too. ParseState carries the last decoded time from line to line.
 */
#include "logs/formats/ncsa_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "logs/formats/access_log_detect.h"
#include "logs/formats/time_local.h"
#include "logs/record_rules.h"

namespace tarv {
namespace {

constexpr uint64_t kTimeTextBytes = 28;
constexpr uint64_t kMaxPort = 65535;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

Slice SliceOf(const char* begin, const char* end) { return Slice{begin, static_cast<uint64_t>(end - begin)}; }

// The token at p: the bytes up to the next blank or the end of the line.
// Tokens here are a few bytes long, shorter than a call to memchr costs.
const char* TokenEnd(const char* p, const char* end) {
  while (p != end && *p != ' ') ++p;
  return p;
}

// Reads a non-empty token and the single blank after it; false when the token
// is empty or the line ends after it.
bool ReadToken(const char*& p, const char* end, Slice& token) {
  const char* tokenEnd = TokenEnd(p, end);
  // p moves only on success. Two blanks in a row make the next token empty, which fails the line.
  if (tokenEnd == p || tokenEnd == end) return false;
  token = SliceOf(p, tokenEnd);
  p = tokenEnd + 1;
  return true;
}

// p stands on the opening quote on entry; the checks after each call count on it being just past
// the closing quote.
bool ReadQuotedSlice(const char*& p, const char* end, Slice& value) {
  std::string_view text;
  if (!ReadQuoted(p, end, text)) return false;
  value = Slice{text.data(), text.size()};
  return true;
}

void SetVhost(LogRecord& record, Slice vhost) {
  if (!IsPresent(vhost)) return;
  const char* begin = vhost.data;
  const char* end = begin + vhost.length;
  const char* colon = end;
  // The last colon splits name from port, so colons inside an address stay in the name:
  // "[::1]:443" gives "[::1]" and 443.
  for (const char* p = end; p != begin; --p) {
    if (p[-1] == ':') {
      colon = p - 1;
      break;
    }
  }
  SetTextField(record, &LogRecord::siteName, kFieldSiteName, SliceOf(begin, colon));
  if (colon == end) return;
  if (std::optional<uint64_t> port = ReadDigits(SliceOf(colon + 1, end))) {
    record.port = static_cast<int32_t>(std::min(*port, kMaxPort));
    record.fieldMask |= 1u << kFieldPort;
  }
}

}  // namespace

bool ParseTimeLocal(ParseState& state, const char* text, uint32_t& date, uint32_t& seconds) {
  // The zone is part of the compared bytes, so equal text means equal UTC results. Text that does
  // not decode never enters the cache.
  if (state.cachedValid && std::memcmp(state.cachedTimestamp, text, kTimeTextBytes) == 0) {
    date = state.cachedDate;
    seconds = state.cachedSeconds;
    return true;
  }
  if (!DecodeTimeLocal(text, date, seconds)) return false;
  std::memcpy(state.cachedTimestamp, text, kTimeTextBytes);
  state.cachedDate = date;
  state.cachedSeconds = seconds;
  state.cachedValid = 1;
  return true;
}

void SplitRequestLine(LogRecord& record, Slice request) {
  std::string_view text = request.view();
  size_t blank = text.find(' ');
  record.fieldMask |= 1u << kFieldMethod;
  if (blank == std::string_view::npos) {
    record.method = MethodIndex(request);
    return;
  }
  record.method = MethodIndex(Slice{text.data(), blank});
  std::string_view url = text.substr(blank + 1);
  // The version is sought from the end, so blanks inside the URL survive: "GET /a b HTTP/1.1"
  // gives "/a b", and "GET /a b" gives the same with no version.
  size_t last = url.rfind(' ');
  if (last != std::string_view::npos) {
    std::string_view version = url.substr(last + 1);
    if (version.size() >= 5 && version.starts_with("HTTP/")) {
      record.protocolVersion = Slice{version.data(), version.size()};
      record.fieldMask |= 1u << kFieldProtocolVersion;
      url = url.substr(0, last);
    }
  }
  SetUri(record, url);
}

std::optional<uint64_t> SecondsToMs(Slice value) {
  std::optional<uint64_t> whole = ReadDigits(value);
  if (!whole) return std::nullopt;
  // Nineteen digits of seconds do not fit as milliseconds: hold at the top.
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // The 999 leaves room for the fraction: the largest count let through, 18446744073709550, with
  // .9995 rounds to 18446744073709551000, still below the 64-bit top.
  if (*whole > (kMax - 999) / 1000) return kMax;
  uint64_t ms = *whole * 1000;
  uint64_t i = 0;
  while (i < value.length && IsDigit(value.data[i]) && i < 19) ++i;
  if (i < value.length && value.data[i] == '.') {
    ++i;
    uint64_t fraction = 0;
    int decimals = 0;
    while (decimals < 3 && i < value.length && IsDigit(value.data[i])) {
      fraction = fraction * 10 + static_cast<uint64_t>(value.data[i] - '0');
      ++decimals;
      ++i;
    }
    // Missing decimals count as zeros: "1.5" has fraction 5, scaled to 500, which makes 1500 ms.
    // "0.0125" takes 012, and its fourth decimal rounds 12 up to 13.
    for (int d = decimals; d < 3; ++d) fraction *= 10;
    ms += fraction;
    if (decimals == 3 && i < value.length && value.data[i] >= '5' && value.data[i] <= '9') ++ms;
  }
  return ms;
}

std::optional<uint64_t> MicrosToMs(Slice value) {
  std::optional<uint64_t> micros = ReadDigits(value);
  if (!micros) return std::nullopt;
  // 1499 gives 1 and 1500 gives 2.
  return (*micros + 500) / 1000;
}

bool ReadNcsaLine(ParseState& state, Slice line, uint64_t offset, const LineFormat& format,
                  uint64_t lineNumber) {
  LogRecord& record = StartRecord(state);
  const char* p = line.data;
  const char* end = line.data + line.length;
  uint32_t date = 0;
  uint32_t seconds = 0;
  Slice vhost;
  Slice address;
  Slice ident;
  Slice user;
  Slice request;
  Slice referer;
  Slice agent;
  Slice timeToken;

  if (format.vhostFirst && !ReadToken(p, end, vhost)) return false;
  if (!ReadToken(p, end, address) || !ReadToken(p, end, ident)) return false;
  const char* userEnd = TokenEnd(p, end);
  if (userEnd == p) return false;
  user = SliceOf(p, userEnd);
  // The step over the blank is taken only when there is one, so p never passes end; the length
  // check below then rejects the line.
  p = userEnd == end ? end : userEnd + 1;
  // The time holds a blank before its zone, so it is taken by length and not as a token.
  if (static_cast<uint64_t>(end - p) < kTimeTextBytes || !ParseTimeLocal(state, p, date, seconds)) {
    return false;
  }
  p += kTimeTextBytes;
  if (end - p < 2 || p[0] != ' ' || p[1] != '"') return false;
  ++p;
  if (!ReadQuotedSlice(p, end, request) || p == end || *p != ' ') return false;
  ++p;
  const char* statusEnd = TokenEnd(p, end);
  if (statusEnd - p != 3 || !IsDigit(p[0]) || !IsDigit(p[1]) || !IsDigit(p[2])) return false;
  const int32_t status = (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
  p = statusEnd == end ? end : statusEnd + 1;
  const char* bytesEnd = TokenEnd(p, end);
  // An empty column breaks the layout, but its text is not tested: when no number can be read,
  // bytesSent is simply left unset.
  if (bytesEnd == p) return false;
  const Slice bytes = SliceOf(p, bytesEnd);
  p = bytesEnd;
  if (format.combined) {
    if (end - p < 2 || p[0] != ' ' || p[1] != '"') return false;
    ++p;
    if (!ReadQuotedSlice(p, end, referer) || p == end || *p != ' ') return false;
    ++p;
    if (!ReadQuotedSlice(p, end, agent) || (p != end && *p != ' ')) return false;
  }
  // The time column may be absent even when the format has one; such a line is accepted without a
  // response time. Otherwise p stands on the blank before it.
  if (format.trailingTime != 0 && p != end) {
    ++p;
    timeToken = SliceOf(p, TokenEnd(p, end));
  }

  record.date = static_cast<int32_t>(date);
  record.time = static_cast<int32_t>(seconds);
  StampRecord(record, status, line, lineNumber, offset, format);
  SetTextField(record, &LogRecord::clientIp, kFieldClientIp, address);
  SetTextField(record, &LogRecord::userName, kFieldUserName, user);
  if (format.combined) {
    SetTextField(record, &LogRecord::referer, kFieldReferer, referer);
    SetTextField(record, &LogRecord::userAgent, kFieldUserAgent, agent);
  }
  if (format.vhostFirst) SetVhost(record, vhost);
  if (IsPresent(request)) SplitRequestLine(record, request);
  if (std::optional<uint64_t> sent = ReadDigits(bytes)) {
    record.bytesSent = *sent;
    record.hasBytesSent = 1;
    record.fieldMask |= 1u << kFieldBytesSent;
  }
  if (IsPresent(timeToken)) {
    std::optional<uint64_t> ms = format.trailingTime == 2 ? MicrosToMs(timeToken) : SecondsToMs(timeToken);
    if (ms) {
      record.timeTaken = *ms;
      record.hasTimeTaken = 1;
      record.fieldMask |= 1u << kFieldTimeTaken;
    }
  }
  // Access logs carry no forwarded-for field: the client is the address.
  record.client = record.clientIp;
  return true;
}

}  // namespace tarv
