/*
 * Turns a line holding a JSON object into a LogRecord in one left-to-right scan, without building
 * a tree. ReadJsonLine drives it: ReadMembers cuts out each key and value, TakeMember files the
 * value in a table indexed by FieldId, and once the closing brace is reached the status is checked
 * and the table is written to the record. Times are the exception, decoded into the record as soon
 * as their key is met. Slices point into the line's own bytes, with escapes left as written.
 */
#include "logs/formats/json_lines_parser.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/civil.h"
#include "logs/formats/json_lines_detect.h"
#include "logs/formats/ncsa_parser.h"
#include "logs/record_rules.h"

namespace tarv {
namespace {

constexpr uint64_t kMaxPort = 65535;
// The length of "10/Oct/2000:13:55:36 -0700"; the two brackets around it make the 28 bytes that
// ParseTimeLocal reads.
constexpr uint64_t kTimeLocalBare = 26;
constexpr uint64_t kTimeLocalBracketed = 28;
constexpr uint64_t kIsoMinimum = 19;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Is(std::string_view key, std::string_view name) { return key.size() == name.size() && key == name; }

// From just after an opening quote, the index of the closing quote, where a
// backslash makes the scan skip the byte after it: the first quote after an
// even run of backslashes (counted from `i` on). Past the end when there is
// none.
uint64_t ClosingQuote(Slice line, uint64_t i) {
  const uint64_t start = i;
  while (i < line.length) {
    const void* quote = std::memchr(line.data + i, '"', line.length - i);
    if (quote == nullptr) break;
    const uint64_t q = static_cast<uint64_t>(static_cast<const char*>(quote) - line.data);
    uint64_t backslashes = 0;
    while (q - backslashes > start && line.data[q - backslashes - 1] == '\\') ++backslashes;
    // An odd run means the quote itself is escaped: in a\"b" the first quote has one backslash and
    // is passed over. In a\\" the two backslashes are one escaped backslash, so the quote closes
    // the string.
    if (backslashes % 2 == 0) return q;
    i = q + 1;
  }
  return line.length;
}

// What one line's keys gave, before it becomes a record.
struct JsonValues {
  // Length 0 marks a field no key gave, which holds because TakeMember drops empty values before
  // storing.
  Slice fields[kFieldCount];
  Slice request;
  Slice args;
  bool timeDecoded = false;
};

void DecodeTimeLocalValue(ParseState& state, LogRecord& record, JsonValues& values, Slice value) {
  uint32_t date = 0;
  uint32_t seconds = 0;
  bool decoded = false;
  if (value.length == kTimeLocalBare && value.data[0] != '[') {
    char bracketed[kTimeLocalBracketed];
    bracketed[0] = '[';
    std::copy(value.data, value.data + kTimeLocalBare, bracketed + 1);
    bracketed[kTimeLocalBracketed - 1] = ']';
    // Bracketed, the text goes through the cache like every other local time.
    decoded = ParseTimeLocal(state, bracketed, date, seconds);
  } else if (value.length >= kTimeLocalBracketed) {
    // Only the first 28 bytes are read; the length test keeps that read inside the value.
    decoded = ParseTimeLocal(state, value.data, date, seconds);
  }
  if (!decoded) return;
  record.date = static_cast<int32_t>(date);
  record.time = static_cast<int32_t>(seconds);
  values.timeDecoded = true;
}

// With both time keys on a line the later one that decodes wins, and one that fails leaves the
// earlier result in place.
void DecodeIsoValue(LogRecord& record, JsonValues& values, Slice value) {
  uint32_t date = 0;
  uint32_t seconds = 0;
  if (!DecodeIsoTime(value, date, seconds)) return;
  record.date = static_cast<int32_t>(date);
  record.time = static_cast<int32_t>(seconds);
  values.timeDecoded = true;
}

void TakeMember(ParseState& state, LogRecord& record, JsonValues& values, std::string_view key, Slice value) {
  // Placeholders for a missing value are dropped before any slot is touched, so a later key for
  // the same field can still fill it.
  if (value.length == 0 || value.view() == "-" || value.view() == "null") return;
  if (Is(key, "request")) {
    values.request = value;
  } else if (Is(key, "args") || Is(key, "query_string")) {
    values.args = value;
  } else if (Is(key, "time_local")) {
    DecodeTimeLocalValue(state, record, values, value);
  } else if (Is(key, "time_iso8601")) {
    DecodeIsoValue(record, values, value);
  } else {
    int field = JsonKeyField(key);
    if (field >= 0 && values.fields[field].length == 0) values.fields[field] = value;
    // The request's own URI and method keys win over earlier ones.
    if (Is(key, "request_uri") || Is(key, "uri")) values.fields[kFieldUriStem] = value;
    if (Is(key, "request_method")) values.fields[kFieldMethod] = value;
  }
}

// The members of the object that starts after `open`; false when the line is
// no readable object.
bool ReadMembers(ParseState& state, LogRecord& record, JsonValues& values, Slice line, uint64_t i) {
  const uint64_t n = line.length;
  const char* s = line.data;
  while (true) {
    while (i < n && (s[i] == ' ' || s[i] == ',' || s[i] == '\t')) ++i;
    // A line that ends before its closing brace is rejected as cut short, even if the members so
    // far were readable.
    if (i >= n) return false;
    if (s[i] == '}') return true;
    if (s[i] != '"') return false;
    const uint64_t keyStart = i + 1;
    i = ClosingQuote(line, keyStart);
    if (i >= n) return false;
    std::string_view key(s + keyStart, i - keyStart);
    ++i;
    while (i < n && (s[i] == ' ' || s[i] == ':' || s[i] == '\t')) ++i;
    Slice value;
    if (i < n && s[i] == '"') {
      const uint64_t valueStart = i + 1;
      i = ClosingQuote(line, valueStart);
      if (i >= n) return false;
      value = Slice{s + valueStart, i - valueStart};
      ++i;
    } else {
      // A bare value runs to the next comma or brace, and blanks before that are cut off: in
      // {"status": 200 } the value is 200.
      const uint64_t valueStart = i;
      while (i < n && s[i] != ',' && s[i] != '}') ++i;
      uint64_t valueEnd = i;
      while (valueEnd > valueStart && (s[valueEnd - 1] == ' ' || s[valueEnd - 1] == '\t')) --valueEnd;
      value = Slice{s + valueStart, valueEnd - valueStart};
    }
    TakeMember(state, record, values, key, value);
  }
}

}  // namespace

void SetValueFields(LogRecord& record, const Slice (&values)[kFieldCount]) {
  // The URI and the method are left out, since a full request line may supply them instead; the
  // caller sets them.
  static constexpr struct {
    Slice LogRecord::*member;
    int field;
  } kTextFields[] = {
      {&LogRecord::clientIp, kFieldClientIp},   {&LogRecord::forwardedFor, kFieldForwardedFor},
      {&LogRecord::userName, kFieldUserName},   {&LogRecord::referer, kFieldReferer},
      {&LogRecord::userAgent, kFieldUserAgent}, {&LogRecord::siteName, kFieldSiteName},
      {&LogRecord::host, kFieldHost},           {&LogRecord::computerName, kFieldComputerName},
      {&LogRecord::serverIp, kFieldServerIp},   {&LogRecord::protocolVersion, kFieldProtocolVersion},
  };
  for (const auto& text : kTextFields) SetTextField(record, text.member, text.field, values[text.field]);
  if (std::optional<uint64_t> port = ReadDigits(values[kFieldPort])) {
    record.port = static_cast<int32_t>(std::min(*port, kMaxPort));
    record.fieldMask |= 1u << kFieldPort;
  }
  if (std::optional<uint64_t> sent = ReadDigits(values[kFieldBytesSent])) {
    record.bytesSent = *sent;
    record.hasBytesSent = 1;
    record.fieldMask |= 1u << kFieldBytesSent;
  }
  if (std::optional<uint64_t> received = ReadDigits(values[kFieldBytesReceived])) {
    record.bytesReceived = *received;
    record.hasBytesReceived = 1;
    record.fieldMask |= 1u << kFieldBytesReceived;
  }
}

void SetMethodAndUri(LogRecord& record, Slice method, Slice uri) {
  if (IsPresent(method)) {
    record.method = MethodIndex(method);
    record.fieldMask |= 1u << kFieldMethod;
  }
  SetUri(record, uri.view());
}

bool DecodeIsoTime(Slice value, uint32_t& date, uint32_t& seconds) {
  if (value.length < kIsoMinimum) return false;
  const char* t = value.data;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
    if (!IsDigit(t[i])) return false;
  }
  auto two = [t](int i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); };
  const int year = two(0) * 100 + two(2);
  int64_t zone = 0;
  // The sign is at 19, the zone's hours at 20 and 21, its minutes at 23 and 24, which takes 25
  // bytes. 10:20:30+01:00 has a zone of 3600, and 37230 - 3600 = 33630 is 09:20:30 UTC.
  if (value.length >= 25 && (t[19] == '+' || t[19] == '-') && IsDigit(t[20]) && IsDigit(t[21]) &&
      IsDigit(t[23]) && IsDigit(t[24])) {
    zone = (two(20) * 60 + two(23)) * 60;
    if (t[19] == '-') zone = -zone;
  }
  const int64_t total =
      DaysFromCivil(year, static_cast<uint32_t>(two(5)), static_cast<uint32_t>(two(8))) * 86400 +
      two(11) * 3600 + two(14) * 60 + std::min(two(17), 59) - zone;
  // Division rounds towards zero, so negative totals are rounded down by hand: -3600 gives day -1,
  // and 82800 seconds (23:00) remain.
  const int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  // A date before year 0 has no yyyymmdd form.
  if (days < DaysFromCivil(0, 1, 1)) return false;
  seconds = static_cast<uint32_t>(total - days * 86400);
  date = CivilFromDays(days);
  return true;
}

bool ReadJsonLine(ParseState& state, Slice line, uint64_t offset, const LineFormat& format,
                  uint64_t lineNumber) {
  // Taken before the scan because the time keys write straight into it, so a line rejected later
  // can leave a partly filled slot.
  LogRecord& record = StartRecord(state);
  const void* open = std::memchr(line.data, '{', line.length);
  if (open == nullptr) return false;
  JsonValues values;
  const uint64_t start = static_cast<uint64_t>(static_cast<const char*>(open) - line.data) + 1;
  if (!ReadMembers(state, record, values, line, start)) return false;
  if (!values.timeDecoded || values.fields[kFieldStatus].length == 0) return false;
  std::optional<uint64_t> status = ReadDigits(values.fields[kFieldStatus]);
  // A status above 999 rejects the line instead of being held at a limit as the port is.
  if (!status || *status >= 1000) return false;

  StampRecord(record, static_cast<int32_t>(*status), line, lineNumber, offset, format);

  const Slice* f = values.fields;
  SetValueFields(record, values.fields);
  if (std::optional<uint64_t> ms = SecondsToMs(f[kFieldTimeTaken])) {
    record.timeTaken = *ms;
    record.hasTimeTaken = 1;
    record.fieldMask |= 1u << kFieldTimeTaken;
  }

  // A request line takes precedence: the separate method and URI keys are then ignored, even for
  // parts the request lacks.
  if (values.request.length != 0) {
    SplitRequestLine(record, values.request);
  } else {
    SetMethodAndUri(record, f[kFieldMethod], f[kFieldUriStem]);
  }
  // The args key only fills a gap: a query already split from the URI stays.
  if (record.uriQuery.length == 0) SetTextField(record, &LogRecord::uriQuery, kFieldUriQuery, values.args);
  ChooseClient(record);
  return true;
}

}  // namespace tarv
