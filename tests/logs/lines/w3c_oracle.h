/*
 * Turns W3C log text into owned records and counts, one line at a time, as the expected side of a
 * comparison. Parse hands each "#Fields:" line to ParseFieldsDirective and each data line to
 * Build, which splits it at blanks, maps the tokens to fields by the current format and applies
 * the value rules. The format stays in the object between calls, so a text can be fed in
 * consecutive pieces if the caller passes on offset and line count. Own brings a LogRecord into
 * the same form, ready for == and <<.
 */
#pragma once

// A plain reference parser of W3C text for the tests: it splits lines and
// fields with string functions and builds records field by field, so that the
// mask-walking block parser can be checked against it record for record.
// Also the owned form of a record, which outlives the buffer it was parsed
// from.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/hash.h"
#include "logs/formats/w3c_fields.h"
#include "logs/scan.h"

namespace tarv::test {

// A default stands for an absent value: -1 where 0 is a real value, and a separate flag for the
// three 64-bit numbers. Build relies on this and writes only what the line holds.
struct OwnedRecord {
  int32_t date = 0;
  int32_t time = 0;
  int32_t status = 0;
  int32_t substatus = -1;
  int32_t win32Status = -1;
  int32_t port = -1;
  int32_t method = kMethodOther;
  uint8_t hasTimeTaken = 0;
  uint8_t hasBytesSent = 0;
  uint8_t hasBytesReceived = 0;
  uint64_t timeTaken = 0;
  uint64_t bytesSent = 0;
  uint64_t bytesReceived = 0;
  // Own and Build each fill this from a table of their own, so both tables must keep one order;
  // Build also reads indexes 2 and 3 by number.
  std::string texts[12];  // in the order of LogRecord's text slices
  uint32_t fieldMask = 0;
  std::string client;
  uint64_t clientHash = 0;
  std::string line;
  uint64_t lineNumber = 0;
  uint64_t offset = 0;
  uint64_t schemaId = 0;
  uint64_t columns = 0;  // ColumnsId of the column names

  bool operator==(const OwnedRecord&) const = default;
};

// Leaves out clientHash, schemaId and columns, so two records that print alike can still be
// unequal. The flags are widened to int because a uint8_t would print as a character.
inline std::ostream& operator<<(std::ostream& out, const OwnedRecord& r) {
  out << "{line " << r.lineNumber << " @" << r.offset << " date " << r.date << " time " << r.time
      << " status " << r.status << "/" << r.substatus << "/" << r.win32Status << " port " << r.port
      << " method " << r.method << " tt " << int{r.hasTimeTaken} << ":" << r.timeTaken << " out "
      << int{r.hasBytesSent} << ":" << r.bytesSent << " in " << int{r.hasBytesReceived} << ":"
      << r.bytesReceived << " mask " << r.fieldMask << " client '" << r.client << "' texts";
  for (const std::string& text : r.texts) out << " '" << text << "'";
  return out << " line '" << r.line << "'}";
}

// Identifies a list of column names without keeping it.
inline uint64_t ColumnsId(const std::vector<std::string>& names) {
  // Chained name by name from the count, so the order of the names matters too. An empty list
  // gives 0, the value Own leaves for a null columns pointer.
  uint64_t id = names.size();
  for (const std::string& name : names) id = Fmix64(id ^ HashBytes(name));
  return id;
}

inline std::string SliceText(Slice slice) { return std::string(slice.data, slice.length); }

// Must run while the buffer behind the slices is alive. Column names shrink to their ColumnsId, so
// records of two parsers compare equal without sharing a list.
inline OwnedRecord Own(const LogRecord& r) {
  OwnedRecord o;
  o.date = r.date;
  o.time = r.time;
  o.status = r.status;
  o.substatus = r.substatus;
  o.win32Status = r.win32Status;
  o.port = r.port;
  o.method = r.method;
  o.hasTimeTaken = r.hasTimeTaken;
  o.hasBytesSent = r.hasBytesSent;
  o.hasBytesReceived = r.hasBytesReceived;
  o.timeTaken = r.timeTaken;
  o.bytesSent = r.bytesSent;
  o.bytesReceived = r.bytesReceived;
  const Slice* texts[12] = {&r.uriStem,   &r.uriQuery,     &r.clientIp, &r.forwardedFor,
                            &r.userAgent, &r.referer,      &r.userName, &r.host,
                            &r.siteName,  &r.computerName, &r.serverIp, &r.protocolVersion};
  for (int i = 0; i < 12; ++i) o.texts[i] = SliceText(*texts[i]);
  o.fieldMask = r.fieldMask;
  o.client = SliceText(r.client);
  o.clientHash = r.clientHash;
  o.line = SliceText(r.line);
  o.lineNumber = r.lineNumber;
  o.offset = r.offset;
  o.schemaId = r.schemaId;
  if (r.columns != nullptr) o.columns = ColumnsId(*r.columns);
  return o;
}

// What the oracle saw in a text.
struct OracleResult {
  std::vector<OwnedRecord> records;
  // A running total: it starts at the linesBefore given to Parse, while the counters below start
  // at 0.
  uint64_t linesRead = 0;
  uint64_t rejected = 0;
  uint64_t directives = 0;
  std::vector<uint64_t> sectionOffsets;
  bool reachedEnd = false;  // stopped at a line starting at or after the end offset
};

class W3cOracle {
 public:
  // columns_ reads format_, not the moved-from parameter; this needs format_ to stay declared
  // before columns_.
  explicit W3cOracle(LineFormat format = {})
      : format_(std::move(format)), columns_(ColumnsId(format_.columnNames)) {}

  const LineFormat& format() const { return format_; }

  // Parses the lines of text that end with '\n' and start before endOffset,
  // as the block parser is meant to.
  OracleResult Parse(std::string_view text, uint64_t baseOffset = 0, uint64_t endOffset = UINT64_MAX,
                     uint64_t linesBefore = 0) {
    OracleResult result;
    result.linesRead = linesBefore;
    size_t pos = 0;
    while (pos < text.size()) {
      // Only where a line starts counts: with endOffset 100, a line starting at 99 is parsed whole
      // and one starting at 100 stops the loop. If the text runs out first, reachedEnd stays
      // false.
      if (baseOffset + pos >= endOffset) {
        result.reachedEnd = true;
        break;
      }
      size_t lf = text.find('\n', pos);
      // An unterminated tail is neither parsed nor counted, so a later call can begin at its first
      // byte.
      if (lf == std::string_view::npos) break;
      std::string_view line = text.substr(pos, lf - pos);
      ++result.linesRead;
      if (line.starts_with('#')) {
        if (line.starts_with("#Fields:")) {
          LineFormat next = ParseFieldsDirective(line);
          // A directive that repeats the one before it starts no section.
          if (result.sectionOffsets.empty() || next.columnNames != format_.columnNames) {
            // The list is empty at the start of each call, so a call's first directive is entered
            // even if it repeats the format already held.
            result.sectionOffsets.push_back(baseOffset + pos);
          }
          format_ = std::move(next);
          columns_ = ColumnsId(format_.columnNames);
          ++result.directives;
        }
      } else if (!line.empty() && line != "\r") {
        if (line.ends_with('\r')) line.remove_suffix(1);
        OwnedRecord record;
        if (Build(line, baseOffset + pos, result.linesRead, record)) {
          result.records.push_back(std::move(record));
        } else {
          ++result.rejected;
        }
      }
      pos = lf + 1;
    }
    return result;
  }

 private:
  // Each single blank separates: "a  b" gives "a", "" and "b". Merging blanks would shift the
  // later columns. The tokens are views into the line.
  void Split(std::string_view line) {
    tokens_.clear();
    size_t start = 0;
    while (true) {
      size_t blank = line.find(' ', start);
      if (blank == std::string_view::npos) {
        tokens_.push_back(line.substr(start));
        return;
      }
      tokens_.push_back(line.substr(start, blank - start));
      start = blank + 1;
    }
  }

  static int Code(char c) { return static_cast<unsigned char>(c) - '0'; }

  static bool Present(std::string_view value) { return !value.empty() && value != "-"; }

  // Leading digits, at most 19; false when there are none.
  static bool Number(std::string_view value, uint64_t& number, size_t& digits) {
    number = 0;
    digits = 0;
    // Any 19 digits fit in 64 bits. "12abc" gives 12, and a 25-digit number keeps its first 19
    // digits.
    while (digits < value.size() && digits < 19 && value[digits] >= '0' && value[digits] <= '9') {
      number = number * 10 + static_cast<uint64_t>(value[digits] - '0');
      ++digits;
    }
    return digits > 0;
  }

  static int Method(std::string_view value) {
    static const std::vector<std::string_view> kNames = {"GET",    "POST",    "HEAD", "PUT",
                                                         "DELETE", "OPTIONS", "PATCH"};
    auto it = std::find(kNames.begin(), kNames.end(), value);
    // The index is the method code, so the order of kNames is part of the result. Case counts:
    // "get" gives kMethodOther.
    return it == kNames.end() ? kMethodOther : static_cast<int>(it - kNames.begin());
  }

  bool Build(std::string_view line, uint64_t offset, uint64_t lineNumber, OwnedRecord& r) {
    Split(line);
    std::string_view values[kFieldCount];
    bool set[kFieldCount] = {};
    // If two columns map to one field, the later token wins. A short line leaves its missing
    // fields unset.
    for (size_t c = 0; c < tokens_.size() && c < 128; ++c) {
      int field = format_.columnField[c];
      if (field < 0 || static_cast<int32_t>(c) > format_.lastColumn) continue;
      values[field] = tokens_[c];
      set[field] = true;
    }
    // These three fields decide whether the line is a record; a bad value in another field only
    // leaves that field at its default. On refusal r is untouched.
    if (!set[kFieldDate] || !set[kFieldTime] || !set[kFieldStatus]) return false;
    std::string_view d = values[kFieldDate];
    std::string_view t = values[kFieldTime];
    std::string_view s = values[kFieldStatus];
    // Must come before the digit tests, which index fixed positions.
    if (d.size() != 10 || t.size() != 8 || s.size() != 3) return false;
    auto allDigits = [](std::string_view text, std::initializer_list<int> places) {
      return std::all_of(places.begin(), places.end(), [&](int i) { return Code(text[i]) >= 0 && Code(text[i]) <= 9; });
    };
    if (!allDigits(d, {0, 1, 2, 3, 5, 6, 8, 9}) || !allDigits(t, {0, 1, 3, 4, 6, 7}) || !allDigits(s, {0, 1, 2})) {
      return false;
    }
    int64_t date = 0;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) date = date * 10 + Code(d[i]);
    int hour = Code(t[0]) * 10 + Code(t[1]);
    int minute = Code(t[3]) * 10 + Code(t[4]);
    int second = Code(t[6]) * 10 + Code(t[7]);
    int status = Code(s[0]) * 100 + Code(s[1]) * 10 + Code(s[2]);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || status < 0 ||
        status > 999) {
      return false;
    }
    r.date = static_cast<int32_t>(date);
    // 07:00:30 becomes 7 * 3600 + 0 * 60 + 30 = 25230.
    r.time = hour * 3600 + minute * 60 + second;
    r.status = status;
    r.fieldMask = (1u << kFieldDate) | (1u << kFieldTime) | (1u << kFieldStatus);
    r.line = std::string(line);
    r.lineNumber = lineNumber;
    r.offset = offset;
    r.schemaId = format_.schemaId;
    r.columns = columns_;

    static constexpr int kTextOrder[12] = {kFieldUriStem,      kFieldUriQuery,  kFieldClientIp,
                                           kFieldForwardedFor, kFieldUserAgent, kFieldReferer,
                                           kFieldUserName,     kFieldHost,      kFieldSiteName,
                                           kFieldComputerName, kFieldServerIp,  kFieldProtocolVersion};
    for (int i = 0; i < 12; ++i) {
      int field = kTextOrder[i];
      if (!set[field] || !Present(values[field])) continue;
      std::string_view value = values[field];
      // "?a=1" is stored as "a=1"; a lone "?" counts as absent and sets no bit in the mask.
      if (field == kFieldUriQuery && value[0] == '?') {
        value.remove_prefix(1);
        if (value.empty()) continue;
      }
      r.texts[i] = std::string(value);
      r.fieldMask |= 1u << field;
    }
    if (set[kFieldMethod] && Present(values[kFieldMethod])) {
      r.method = Method(values[kFieldMethod]);
      // Set for an unknown method too, which tells it apart from an absent one, as both hold
      // kMethodOther.
      r.fieldMask |= 1u << kFieldMethod;
    }
    uint64_t number = 0;
    size_t digits = 0;
    if (set[kFieldSubstatus] && Number(values[kFieldSubstatus], number, digits)) {
      // "70000" is stored as 65534; the clamp runs in 64 bits, before the cast could wrap.
      r.substatus = static_cast<int32_t>(std::min<uint64_t>(number, 65534));
      r.fieldMask |= 1u << kFieldSubstatus;
    }
    if (set[kFieldWin32Status] && Number(values[kFieldWin32Status], number, digits)) {
      r.win32Status = static_cast<int32_t>(std::min<uint64_t>(number, 2147483646));
      r.fieldMask |= 1u << kFieldWin32Status;
    }
    if (set[kFieldPort] && Number(values[kFieldPort], number, digits)) {
      r.port = static_cast<int32_t>(std::min<uint64_t>(number, 65535));
      r.fieldMask |= 1u << kFieldPort;
    }
    if (set[kFieldTimeTaken] && Number(values[kFieldTimeTaken], number, digits)) {
      std::string_view v = values[kFieldTimeTaken];
      // Rounds half up by the first decimal alone: "15.5" gives 16, "15.49" gives 15, and "15."
      // has no decimal and stays 15.
      if (digits + 1 < v.size() && v[digits] == '.' && v[digits + 1] >= '5' && v[digits + 1] <= '9') ++number;
      r.timeTaken = number;
      r.hasTimeTaken = 1;
      r.fieldMask |= 1u << kFieldTimeTaken;
    }
    if (set[kFieldBytesSent] && Number(values[kFieldBytesSent], number, digits)) {
      r.bytesSent = number;
      r.hasBytesSent = 1;
      r.fieldMask |= 1u << kFieldBytesSent;
    }
    if (set[kFieldBytesReceived] && Number(values[kFieldBytesReceived], number, digits)) {
      r.bytesReceived = number;
      r.hasBytesReceived = 1;
      r.fieldMask |= 1u << kFieldBytesReceived;
    }
    // The client: the first X-Forwarded-For entry, else c-ip.
    const std::string& forwarded = r.texts[3];
    if (forwarded.empty()) {
      r.client = r.texts[2];
    } else {
      size_t start = forwarded.find_first_not_of(" +");
      if (start != std::string::npos) {
        size_t end = forwarded.find_first_of(",+ ", start);
        r.client = forwarded.substr(start, end == std::string::npos ? std::string::npos : end - start);
      }
    }
    r.clientHash = r.client.empty() ? 0 : HashBytes(r.client);
    return true;
  }

  LineFormat format_;
  uint64_t columns_ = 0;
  std::vector<std::string_view> tokens_;
};

}  // namespace tarv::test
