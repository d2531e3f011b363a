#include "logs/w3c_record.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "analysis/analysis.h"
#include "logs/record_rules.h"

namespace tarv {
namespace {

constexpr uint32_t Bit(int field) { return uint32_t{1} << field; }

constexpr uint32_t kRequiredFields = Bit(kFieldDate) | Bit(kFieldTime) | Bit(kFieldStatus);

// The text fields of a record by FieldId; null for the fields read as numbers.
constexpr Slice LogRecord::*kTextFields[kFieldCount] = {
    nullptr,                      // date
    nullptr,                      // time
    &LogRecord::siteName,         // s-sitename
    &LogRecord::computerName,     // s-computername
    &LogRecord::serverIp,         // s-ip
    nullptr,                      // cs-method
    &LogRecord::uriStem,          // cs-uri-stem
    &LogRecord::uriQuery,         // cs-uri-query
    nullptr,                      // s-port
    &LogRecord::userName,         // cs-username
    &LogRecord::clientIp,         // c-ip
    &LogRecord::protocolVersion,  // cs-version
    &LogRecord::userAgent,        // cs(User-Agent)
    &LogRecord::referer,          // cs(Referer)
    &LogRecord::host,             // cs-host
    nullptr,                      // sc-status
    nullptr,                      // sc-substatus
    nullptr,                      // sc-win32-status
    nullptr,                      // sc-bytes
    nullptr,                      // cs-bytes
    nullptr,                      // time-taken
    &LogRecord::forwardedFor,     // X-Forwarded-For
};

constexpr uint32_t TextFieldMask() {
  uint32_t mask = 0;
  for (int f = 0; f < kFieldCount; ++f) {
    if (kTextFields[f] != nullptr) mask |= Bit(f);
  }
  return mask;
}

constexpr uint32_t kNumberFields = Bit(kFieldSubstatus) | Bit(kFieldWin32Status) | Bit(kFieldPort) |
                                   Bit(kFieldTimeTaken) | Bit(kFieldBytesSent) | Bit(kFieldBytesReceived);

// A character's value as a digit: its code minus that of '0', which is above 9
// (as unsigned) for any other byte.
inline int32_t Digit(char c) { return static_cast<int32_t>(static_cast<unsigned char>(c)) - '0'; }

inline int32_t TwoDigits(const char* p) { return Digit(p[0]) * 10 + Digit(p[1]); }

// The places of the digits in a date (yyyy-mm-dd), a time (hh:mm:ss) and a
// status, as bits.
constexpr uint32_t kDateDigits = 0b1101101111;
constexpr uint32_t kTimeDigits = 0b11011011;
constexpr uint32_t kStatusDigits = 0b111;

bool AreDigits(const char* text, uint32_t places) {
  uint32_t bad = 0;
  for (int i = 0; places >> i != 0; ++i) {
    if ((places >> i) & 1) bad |= static_cast<uint32_t>(static_cast<uint32_t>(Digit(text[i])) > 9);
  }
  return bad == 0;
}

// Milliseconds of a time-taken value: its leading digits (at most 19), plus
// one when they are followed by a '.' and a first decimal of 5 to 9.
std::optional<uint64_t> ReadTimeTaken(Slice value) {
  uint64_t limit = std::min<uint64_t>(value.length, 19);
  uint64_t number = 0;
  uint64_t digits = 0;
  for (; digits < limit; ++digits) {
    uint32_t digit = static_cast<uint32_t>(Digit(value.data[digits]));
    if (digit > 9) break;
    number = number * 10 + digit;
  }
  if (digits == 0) return std::nullopt;
  if (digits + 1 < value.length && value.data[digits] == '.') {
    uint32_t decimal = static_cast<uint32_t>(Digit(value.data[digits + 1]));
    if (decimal >= 5 && decimal <= 9) ++number;
  }
  return number;
}

void ReadNumberField(LogRecord& record, int field, Slice value) {
  std::optional<uint64_t> number = field == kFieldTimeTaken ? ReadTimeTaken(value) : ReadDigits(value);
  if (!number) return;
  switch (field) {
    case kFieldSubstatus:
      record.substatus = static_cast<int32_t>(std::min<uint64_t>(*number, 65534));
      break;
    case kFieldWin32Status:
      record.win32Status = static_cast<int32_t>(std::min<uint64_t>(*number, 2147483646));
      break;
    case kFieldPort:
      record.port = static_cast<int32_t>(std::min<uint64_t>(*number, 65535));
      break;
    case kFieldTimeTaken:
      record.timeTaken = *number;
      record.hasTimeTaken = 1;
      break;
    case kFieldBytesSent:
      record.bytesSent = *number;
      record.hasBytesSent = 1;
      break;
    case kFieldBytesReceived:
      record.bytesReceived = *number;
      record.hasBytesReceived = 1;
      break;
    default:
      return;
  }
  record.fieldMask |= Bit(field);
}

}  // namespace

void BuildW3cRecord(ParseState& state, const Slice* slices, uint32_t setMask, Analysis& analysis,
                    const LineFormat& format, Slice line, uint64_t offset) {
  if ((setMask & kRequiredFields) != kRequiredFields || slices[kFieldDate].length != 10 ||
      slices[kFieldTime].length != 8 || slices[kFieldStatus].length != 3) {
    RejectLine(analysis);
    return;
  }
  // Every place of a digit must hold one: "1:0" would otherwise read as 200.
  // The date is checked as a calendar date when the record is added.
  const char* d = slices[kFieldDate].data;
  const char* t = slices[kFieldTime].data;
  const char* s = slices[kFieldStatus].data;
  if (!AreDigits(d, kDateDigits) || !AreDigits(t, kTimeDigits) || !AreDigits(s, kStatusDigits)) {
    RejectLine(analysis);
    return;
  }
  int64_t date = int64_t{Digit(d[0])} * 10000000 + int64_t{Digit(d[1])} * 1000000 +
                 int64_t{Digit(d[2])} * 100000 + int64_t{Digit(d[3])} * 10000 + int64_t{Digit(d[5])} * 1000 +
                 int64_t{Digit(d[6])} * 100 + int64_t{Digit(d[8])} * 10 + int64_t{Digit(d[9])};
  uint32_t hour = static_cast<uint32_t>(TwoDigits(t));
  uint32_t minute = static_cast<uint32_t>(TwoDigits(t + 3));
  uint32_t second = static_cast<uint32_t>(TwoDigits(t + 6));
  uint32_t status = static_cast<uint32_t>(Digit(s[0]) * 100 + TwoDigits(s + 1));
  if (hour >= 24 || minute >= 60 || second >= 60 || status >= 1000) {
    RejectLine(analysis);
    return;
  }

  LogRecord& record = StartRecord(state);
  record.date = static_cast<int32_t>(date);
  record.time = static_cast<int32_t>(hour * 3600 + minute * 60 + second);
  StampRecord(record, static_cast<int32_t>(status), line, analysis.linesRead, offset, format);

  for (uint32_t text = setMask & TextFieldMask(); text != 0; text &= text - 1) {
    int field = std::countr_zero(text);
    if (IsPresent(slices[field])) {
      record.*kTextFields[field] = slices[field];
      record.fieldMask |= Bit(field);
    }
  }
  if ((record.fieldMask & Bit(kFieldUriQuery)) != 0 && record.uriQuery.data[0] == '?') {
    ++record.uriQuery.data;
    if (--record.uriQuery.length == 0) record.fieldMask &= ~Bit(kFieldUriQuery);
  }
  if ((setMask & Bit(kFieldMethod)) != 0 && IsPresent(slices[kFieldMethod])) {
    record.method = MethodIndex(slices[kFieldMethod]);
    record.fieldMask |= Bit(kFieldMethod);
  }
  for (uint32_t numbers = setMask & kNumberFields; numbers != 0; numbers &= numbers - 1) {
    int field = std::countr_zero(numbers);
    ReadNumberField(record, field, slices[field]);
  }
  ChooseClient(record);
  FinishRecord(state, analysis);
}

}  // namespace tarv
