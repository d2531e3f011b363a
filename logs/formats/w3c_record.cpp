#include "logs/formats/w3c_record.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "logs/record_rules.h"

namespace tarv {
namespace {

constexpr uint32_t Bit(int field) { return uint32_t{1} << field; }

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

constexpr uint32_t kNumberFields = Bit(kFieldSubstatus) | Bit(kFieldWin32Status) | Bit(kFieldPort) |
                                   Bit(kFieldTimeTaken) | Bit(kFieldBytesSent) | Bit(kFieldBytesReceived);

// A character's value as a digit: its code minus that of '0', which is above 9
// (as unsigned) for any other byte.
inline int32_t Digit(char c) { return static_cast<int32_t>(static_cast<unsigned char>(c)) - '0'; }

inline bool IsDigit(char c) { return static_cast<uint32_t>(Digit(c)) <= 9; }

inline int32_t TwoDigits(const char* p) { return Digit(p[0]) * 10 + Digit(p[1]); }

inline uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

constexpr uint64_t kEveryByte = 0x0101010101010101ULL;

// Whether the bytes of x (loaded little-endian) at the places set to 0xFF in
// places are all ASCII digits: a digit's high nibble is 3, and stays 3 when 6
// is added, which carries ':' to '?' over. Bytes outside places are cleared
// first, so that no carry crosses into a place.
inline bool AreDigits(uint64_t x, uint64_t places) {
  x &= places;
  const uint64_t threes = 0x30 * kEveryByte & places;
  const uint64_t high = 0xF0 * kEveryByte;
  return (x & high) == threes && ((x + (6 * kEveryByte & places)) & high) == threes;
}

// The digit places of a date (yyyy-mm-dd) as its first eight bytes and as its
// last eight, of a time (hh:mm:ss).
constexpr uint64_t kDateHeadDigits = 0x00FFFF00FFFFFFFFULL;
constexpr uint64_t kDateTailDigits = 0xFFFF000000000000ULL;
constexpr uint64_t kTimeDigits = 0xFFFF00FFFF00FFFFULL;

// Column c of the line, as the block parser bounded it.
[[gnu::always_inline]] inline Slice ColumnAt(const char* bytes, const uint64_t* bounds, int32_t c) {
  return Slice{bytes + (bounds[c] + 1), bounds[c + 1] - bounds[c] - 1};
}

// LeadingDigits past the first eight: at most 19 digits, one by one.
uint64_t ManyLeadingDigits(Slice value, uint64_t& number) {
  const uint64_t limit = std::min<uint64_t>(value.length, 19);
  uint64_t i = 0;
  number = 0;
  for (; i < limit && IsDigit(value.data[i]); ++i)
    number = number * 10 + static_cast<uint64_t>(Digit(value.data[i]));
  return i;
}

// The number spelled by the decimal digits at the start of value (at most 19,
// so it cannot overflow) and how many there are. Up to eight are read as one
// word: the block keeps readable bytes behind its last line.
[[gnu::always_inline]] inline uint64_t LeadingDigits(Slice value, uint64_t& number) {
  if (value.length == 1) {  // the most common, as in "0"
    const uint32_t digit = static_cast<uint32_t>(Digit(value.data[0]));
    number = digit;
    return digit <= 9 ? 1 : 0;
  }
  const uint64_t x = Load64(value.data);
  const uint64_t high = 0xF0 * kEveryByte;
  const uint64_t threes = 0x30 * kEveryByte;
  // Nonzero bytes at the non-digits; a carry out of one only reaches later
  // bytes, so the first of them is exact.
  const uint64_t bad = ((x & high) ^ threes) | (((x + 6 * kEveryByte) & high) ^ threes);
  const uint64_t word = bad == 0 ? 8 : static_cast<uint64_t>(std::countr_zero(bad)) / 8;
  const uint64_t digits = std::min(word, value.length);
  // The digits moved to the top bytes of four or eight, behind zeros, then
  // summed in pairs, fours and eights (the first byte is the most significant
  // digit).
  if (digits <= 4) {
    uint64_t v = (x << (8 * (4 - digits))) & 0x0F0F0F0FULL;
    v = (v * 2561) >> 8;
    number = (((v & 0x00FF00FFULL) * 6553601) >> 16) & 0xFFFF;
    return digits;
  }
  if (value.length > 8 && digits == 8) return ManyLeadingDigits(value, number);
  uint64_t v = (x << (8 * (8 - digits))) & (0x0F * kEveryByte);
  v = (v * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
  number = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
  return digits;
}

// A method text of three to seven bytes and its length as one word.
constexpr uint64_t MethodKey(std::string_view text) {
  uint64_t key = static_cast<uint64_t>(text.size()) << 56;
  for (size_t i = 0; i < text.size(); ++i)
    key |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  return key;
}

// MethodIndex of a method column, from one load of eight bytes: the block
// keeps readable bytes behind its last line.
int ColumnMethod(Slice value) {
  if (value.length < 3 || value.length > 7) return kMethodOther;
  const uint64_t key =
      (Load64(value.data) & ((uint64_t{1} << (8 * value.length)) - 1)) | (value.length << 56);
  switch (key) {
    case MethodKey("GET"):
      return kMethodGet;
    case MethodKey("POST"):
      return kMethodPost;
    case MethodKey("HEAD"):
      return kMethodHead;
    case MethodKey("PUT"):
      return kMethodPut;
    case MethodKey("DELETE"):
      return kMethodDelete;
    case MethodKey("OPTIONS"):
      return kMethodOptions;
    case MethodKey("PATCH"):
      return kMethodPatch;
    default:
      return kMethodOther;
  }
}

// Milliseconds of a time-taken value: its leading digits (at most 19), plus
// one when they are followed by a '.' and a first decimal of 5 to 9.
std::optional<uint64_t> ReadTimeTaken(Slice value) {
  uint64_t number = 0;
  const uint64_t digits = LeadingDigits(value, number);
  if (digits == 0) return std::nullopt;
  if (digits + 1 < value.length && value.data[digits] == '.') {
    uint32_t decimal = static_cast<uint32_t>(Digit(value.data[digits + 1]));
    if (decimal >= 5 && decimal <= 9) ++number;
  }
  return number;
}

std::optional<uint64_t> ReadNumber(Slice value) {
  uint64_t number = 0;
  if (LeadingDigits(value, number) == 0) return std::nullopt;
  return number;
}

// Sets a number field of the record; its bit of fieldMask when it was read,
// else 0.
uint32_t ReadNumberField(LogRecord& record, int field, Slice value) {
  std::optional<uint64_t> number = field == kFieldTimeTaken ? ReadTimeTaken(value) : ReadNumber(value);
  if (!number) return 0;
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
      return 0;
  }
  return Bit(field);
}

}  // namespace

W3cRecordPlan MakeW3cRecordPlan(const LineFormat& format, uint64_t baseOffset) {
  W3cRecordPlan plan;
  plan.format = &format;
  plan.baseOffset = baseOffset;
  const int32_t last = std::min<int32_t>(format.lastColumn, 127);
  for (int32_t c = 0; c <= last; ++c) {
    const int field = format.columnField[c];
    if (field < 0) continue;
    if (field == kFieldDate) {
      plan.dateColumn = c;
    } else if (field == kFieldTime) {
      plan.timeColumn = c;
    } else if (field == kFieldStatus) {
      plan.statusColumn = c;
    } else if (field == kFieldMethod) {
      plan.methodColumn = c;
    } else if (kTextFields[field] != nullptr) {
      plan.textMember[plan.textCount] = kTextFields[field];
      plan.textBit[plan.textCount] = Bit(field);
      plan.textColumn[plan.textCount++] = static_cast<uint8_t>(c);
    } else if ((kNumberFields & Bit(field)) != 0) {
      plan.numberField[plan.numberCount] = static_cast<int8_t>(field);
      plan.numberColumn[plan.numberCount++] = static_cast<uint8_t>(c);
    }
  }
  plan.requiredColumns = plan.dateColumn < 0 || plan.timeColumn < 0 || plan.statusColumn < 0
                             ? std::numeric_limits<int32_t>::max()
                             : std::max({plan.dateColumn, plan.timeColumn, plan.statusColumn});
  return plan;
}

bool BuildW3cRecord(ParseState& state, W3cRecordPlan& plan, const char* bytes, const uint64_t* bounds,
                    int32_t lastColumn, uint64_t lineNumber) {
  if (lastColumn < plan.requiredColumns) {
    return false;
  }
  const Slice dateText = ColumnAt(bytes, bounds, plan.dateColumn);
  const Slice timeText = ColumnAt(bytes, bounds, plan.timeColumn);
  const Slice statusText = ColumnAt(bytes, bounds, plan.statusColumn);
  if (dateText.length != 10 || timeText.length != 8 || statusText.length != 3) {
    return false;
  }
  // Every place of a digit must hold one: "1:0" would otherwise read as 200.
  // The date is checked as a calendar date when the record is added.
  const char* d = dateText.data;
  const char* t = timeText.data;
  const char* s = statusText.data;
  if (!AreDigits(Load64(t), kTimeDigits) || !IsDigit(s[0]) || !IsDigit(s[1]) || !IsDigit(s[2])) {
    return false;
  }
  const uint64_t dateHead = Load64(d);
  const uint64_t dateTail = Load64(d + 2);
  if (dateHead != plan.lastDateHead || dateTail != plan.lastDateTail) {
    if (!AreDigits(dateHead, kDateHeadDigits) || !AreDigits(dateTail, kDateTailDigits)) {
      return false;
    }
    plan.lastDate =
        (TwoDigits(d) * 100 + TwoDigits(d + 2)) * 10000 + TwoDigits(d + 5) * 100 + TwoDigits(d + 8);
    plan.lastDateHead = dateHead;
    plan.lastDateTail = dateTail;
  }
  const int32_t date = plan.lastDate;
  const int32_t hour = TwoDigits(t);
  const int32_t minute = TwoDigits(t + 3);
  const int32_t second = TwoDigits(t + 6);
  if (hour >= 24 || minute >= 60 || second >= 60) {
    return false;
  }

  LogRecord& record = StartRecord(state);
  record.date = date;
  record.time = hour * 3600 + minute * 60 + second;
  const uint64_t lineStart = bounds[0] + 1;
  StampRecord(record, Digit(s[0]) * 100 + TwoDigits(s + 1),
              Slice{bytes + lineStart, bounds[lastColumn + 1] - lineStart}, lineNumber,
              plan.baseOffset + lineStart, *plan.format);

  // The mask and the counts in locals: the stores into the record could
  // otherwise alias them for the compiler, which would reload them each field.
  uint32_t mask = record.fieldMask;
  const int32_t textCount = plan.textCount;
  for (int32_t i = 0; i < textCount; ++i) {
    const int32_t c = plan.textColumn[i];
    if (c > lastColumn) break;
    const Slice value = ColumnAt(bytes, bounds, c);
    if (IsPresent(value)) {
      record.*plan.textMember[i] = value;
      mask |= plan.textBit[i];
    }
  }
  if ((mask & Bit(kFieldUriQuery)) != 0 && record.uriQuery.data[0] == '?') {
    ++record.uriQuery.data;
    if (--record.uriQuery.length == 0) mask &= ~Bit(kFieldUriQuery);
  }
  if (plan.methodColumn >= 0 && plan.methodColumn <= lastColumn) {
    const Slice method = ColumnAt(bytes, bounds, plan.methodColumn);
    if (IsPresent(method)) {
      record.method = ColumnMethod(method);
      mask |= Bit(kFieldMethod);
    }
  }
  const int32_t numberCount = plan.numberCount;
  for (int32_t i = 0; i < numberCount; ++i) {
    const int32_t c = plan.numberColumn[i];
    if (c > lastColumn) break;
    mask |= ReadNumberField(record, plan.numberField[i], ColumnAt(bytes, bounds, c));
  }
  record.fieldMask = mask;
  ChooseClient(record);
  return true;
}

}  // namespace tarv
