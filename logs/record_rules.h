#pragma once

// The rules every line parser shares: the empty record, absent values, numbers,
// methods, the client address, rejected lines and the batch of sixteen records
// handed to the analysis.

#include <cstdint>
#include <cstring>
#include <optional>

#include "logs/scan.h"

namespace tarv {

// The next free slot of the batch, reset to the empty record.
inline LogRecord& StartRecord(ParseState& state) {
  LogRecord& record = state.records[state.count];
  record = LogRecord{};
  return record;
}

// A value is absent when it is empty or the single character "-".
inline bool IsPresent(Slice value) {
  return value.length != 0 && !(value.length == 1 && value.data[0] == '-');
}

// The unsigned number spelled by the decimal digits at the start of the value
// (at most 19, so it cannot overflow); trailing bytes are ignored. Nothing when
// the value does not start with a digit.
inline std::optional<uint64_t> ReadDigits(Slice value) {
  uint64_t limit = value.length < 19 ? value.length : 19;
  uint64_t number = 0;
  uint64_t i = 0;
  for (; i < limit; ++i) {
    unsigned digit = static_cast<unsigned char>(value.data[i]) - static_cast<unsigned>('0');
    if (digit > 9) break;
    number = number * 10 + digit;
  }
  if (i == 0) return std::nullopt;
  return number;
}

// The MethodId of a method text; exact and case-sensitive, anything unknown is
// kMethodOther.
inline int MethodIndex(Slice value) {
  const char* p = value.data;
  switch (value.length) {
    case 3:
      if (std::memcmp(p, "GET", 3) == 0) return kMethodGet;
      if (std::memcmp(p, "PUT", 3) == 0) return kMethodPut;
      return kMethodOther;
    case 4:
      if (std::memcmp(p, "POST", 4) == 0) return kMethodPost;
      if (std::memcmp(p, "HEAD", 4) == 0) return kMethodHead;
      return kMethodOther;
    case 5:
      return std::memcmp(p, "PATCH", 5) == 0 ? kMethodPatch : kMethodOther;
    case 6:
      return std::memcmp(p, "DELETE", 6) == 0 ? kMethodDelete : kMethodOther;
    case 7:
      return std::memcmp(p, "OPTIONS", 7) == 0 ? kMethodOptions : kMethodOther;
    default:
      return kMethodOther;
  }
}

// Sets the record's client: the first address of X-Forwarded-For when that has
// one (W3C writes a blank as '+'), else the client address.
void ChooseClient(LogRecord& record);

// Counts a line no parser can read: lines and badLines grow by one.
void RejectLine(Analysis& analysis);

// Completes the slot the parser filled: hashes the client, prefetches its slot
// of the analysis's client table, and takes the slot into the batch, handing
// the batch on when all sixteen slots are full.
void FinishRecord(ParseState& state, Analysis& analysis);

}  // namespace tarv
