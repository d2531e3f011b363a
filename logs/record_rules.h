#pragma once

// The rules every line parser shares: the empty record, absent values, numbers,
// methods, the client address, rejected lines and the batch of sixteen records
// handed to the sink the caller gives.

#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/hash.h"
#include "logs/scan.h"

namespace tarv {

// Sets every member to its value in LogRecord{}, member by member: assigning
// LogRecord{} compiles to a string store whose start-up costs more than the
// record's handful of stores.
inline void ClearRecord(LogRecord& r) {
  static_assert(sizeof(LogRecord) == 328, "a member was added or removed: clear it here too");
  r.date = 0;
  r.time = 0;
  r.status = 0;
  r.substatus = -1;
  r.win32Status = -1;
  r.port = -1;
  r.method = kMethodOther;
  r.hasTimeTaken = 0;
  r.hasBytesSent = 0;
  r.hasBytesReceived = 0;
  r.timeTaken = 0;
  r.bytesSent = 0;
  r.bytesReceived = 0;
  r.uriStem = {};
  r.uriQuery = {};
  r.clientIp = {};
  r.forwardedFor = {};
  r.userAgent = {};
  r.referer = {};
  r.userName = {};
  r.host = {};
  r.siteName = {};
  r.computerName = {};
  r.serverIp = {};
  r.protocolVersion = {};
  r.fieldMask = 0;
  r.client = {};
  r.clientHash = 0;
  r.line = {};
  r.lineNumber = 0;
  r.offset = 0;
  r.schemaId = 0;
  r.columns = nullptr;
}

// The next free slot of the batch, reset to the empty record.
inline LogRecord& StartRecord(ParseState& state) {
  LogRecord& record = state.records[state.count];
  ClearRecord(record);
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

// The part every parser fills alike once a line is accepted: status, the
// mask bits of date, time and status, and where the line came from. Date and
// time are the caller's.
inline void StampRecord(LogRecord& record, int32_t status, Slice line, uint64_t lineNumber, uint64_t offset,
                        const LineFormat& format) {
  record.status = status;
  record.fieldMask = (1u << kFieldDate) | (1u << kFieldTime) | (1u << kFieldStatus);
  record.line = line;
  record.lineNumber = lineNumber;
  record.offset = offset;
  record.schemaId = format.schemaId;
  record.columns = &format.columnNames;
}

// The value as the record's text field, with its mask bit, when it is present
// (not empty and not "-").
inline void SetTextField(LogRecord& record, Slice LogRecord::*member, int field, Slice value) {
  if (!IsPresent(value)) return;
  record.*member = value;
  record.fieldMask |= 1u << field;
}

// A URI split at its first '?' into the record's stem and query (each only
// when present).
inline void SetUri(LogRecord& record, std::string_view uri) {
  size_t question = uri.find('?');
  std::string_view stem = uri.substr(0, question);
  SetTextField(record, &LogRecord::uriStem, kFieldUriStem, Slice{stem.data(), stem.size()});
  if (question != std::string_view::npos) {
    std::string_view query = uri.substr(question + 1);
    SetTextField(record, &LogRecord::uriQuery, kFieldUriQuery, Slice{query.data(), query.size()});
  }
}

// The first address of a present X-Forwarded-For value (W3C writes a blank as
// '+').
Slice FirstForwardedFor(Slice forwardedFor);

// Sets the record's client: the first address of X-Forwarded-For when that has
// one, else the client address. Inline for the usual record without it.
inline void ChooseClient(LogRecord& record) {
  record.client = record.forwardedFor.empty() ? record.clientIp : FirstForwardedFor(record.forwardedFor);
}

// What a parser hands its lines and records to, given by its caller as a
// template parameter so that the handing on stays inlined (an Analysis is
// one): the counts of lines read, of lines, of bad lines and of "#Fields:"
// directives, the search whose required text picks the lines worth parsing
// (null for none), and FlushRecords(state, sink), which takes the batch.
template <typename Sink>
concept ParseSink = requires(Sink& sink, ParseState& state) {
  { sink.linesRead } -> std::convertible_to<uint64_t>;
  { sink.lines } -> std::convertible_to<uint64_t>;
  { sink.badLines } -> std::convertible_to<uint64_t>;
  { sink.fieldsDirectives } -> std::convertible_to<uint64_t>;
  { sink.search } -> std::convertible_to<const Query*>;
  FlushRecords(state, sink);
};

// Counts a line no parser can read: lines and badLines grow by one.
template <ParseSink Sink>
void RejectLine(Sink& sink) {
  ++sink.lines;
  ++sink.badLines;
}

// Completes the slot the parser filled: hashes the client, prefetches its slot
// of the analysis's client table, and takes the slot into the batch, handing
// the batch on when all sixteen slots are full.
template <ParseSink Sink>
void FinishRecord(ParseState& state, Sink& sink) {
  LogRecord& record = state.records[state.count];
  // Hashed while the client's bytes are at hand; the lookup ahead of its
  // addition prefetches the slot.
  if (!record.client.empty()) record.clientHash = HashBytes(record.client.view());
  if (++state.count == kRecordBatch) FlushRecords(state, sink);
}

// A line a parser read (read: its record is in the next slot) or could not
// read, handed to the sink.
template <ParseSink Sink>
void TakeLine(ParseState& state, bool read, Sink& sink) {
  if (read) {
    FinishRecord(state, sink);
  } else {
    RejectLine(sink);
  }
}

}  // namespace tarv
