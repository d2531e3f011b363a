/*
 * Turns a handful of field values into a log record shaped as a W3C parser would leave it,
 * together with the text line it would have come from. The record holds slices rather than copies,
 * so the store keeps both the field values and the line text in its own containers, and a record
 * must not be used after its store is gone. Building runs in a fixed order: number and store the
 * values, set the fields and their mask bits, choose and hash the client, then compose the line.
 * Numbering carries over from one record to the next within a store.
 */
#pragma once

// Builds LogRecords for analysis tests from a compact description: a RecordFields
// with W3C-like defaults in which only what a test cares about is set.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "core/hash.h"
#include "logs/scan.h"

namespace tarv::test {

// A negative optional number or an empty text means the column is absent: its mask bit stays clear
// and the line shows "-". Zero counts as a present value.
struct RecordFields {
  int32_t date = 20260131;
  int32_t time = 36000;  // seconds of the day
  int32_t status = 200;
  int32_t substatus = -1;
  int32_t win32 = -1;
  int32_t port = -1;
  int32_t method = kMethodGet;
  int64_t timeTaken = -1;  // -1: absent
  int64_t bytesSent = -1;
  int64_t bytesReceived = -1;
  std::string stem = {};
  std::string query = {};
  std::string clientIp = {};
  std::string forwardedFor = {};
  std::string userAgent = {};
  std::string referer = {};
  std::string userName = {};
  std::string host = {};
  std::string siteName = {};
  std::string computerName = {};
  std::string serverIp = {};
  std::string version = {};
  uint64_t lineNumber = 0;  // 0: the next number of the store
  uint64_t schemaId = 7;
  bool noLine = false;  // leave the line text empty
};

// The 22 W3C column names, the columns of every record built here.
const std::vector<std::string>& TestColumns();

// Owns the texts the records' slices point into; records stay valid as long
// as the store does.
class RecordStore {
 public:
  // The record of a RecordFields, filled as a W3C parser fills it (field mask, the
  // client chosen from X-Forwarded-For or c-ip, its hash, the line text).
  LogRecord Make(RecordFields wanted);

 private:
  // Deques, because appending to one leaves existing elements where they are. A vector could move
  // its strings when it grows, and slices of earlier records would then dangle.
  std::deque<RecordFields> wanted_;
  std::deque<std::string> lines_;
  uint64_t nextLine_ = 1;
};

namespace detail {

// Copies nothing, so the string must outlive the slice and stay unchanged.
inline Slice SliceOf(const std::string& text) { return Slice{text.data(), text.size()}; }

// Empty text leaves both the slot and its mask bit untouched, so a column is marked present only
// when it has a value.
inline void SetText(LogRecord& r, Slice& slot, const std::string& text, FieldId field) {
  if (text.empty()) return;
  slot = SliceOf(text);
  r.fieldMask |= 1u << field;
}

inline std::string Field(const std::string& text) { return text.empty() ? "-" : text; }

inline std::string Number(int64_t value) { return value < 0 ? "-" : std::to_string(value); }

}  // namespace detail

// One list, built on the first call and shared from then on, so records can keep a pointer to it.
inline const std::vector<std::string>& TestColumns() {
  static const std::vector<std::string> columns = {
      "date",           "time",         "s-sitename", "s-computername", "s-ip",         "cs-method",
      "cs-uri-stem",    "cs-uri-query", "s-port",     "cs-username",    "c-ip",         "cs-version",
      "cs(User-Agent)", "cs(Referer)",  "cs-host",    "sc-status",      "sc-substatus", "sc-win32-status",
      "sc-bytes",       "cs-bytes",     "time-taken", "X-Forwarded-For"};
  return columns;
}

inline LogRecord RecordStore::Make(RecordFields wanted) {
  // An explicit number also moves the counter: after a record numbered 50, the next one without a
  // number gets 51.
  if (wanted.lineNumber == 0) wanted.lineNumber = nextLine_;
  nextLine_ = wanted.lineNumber + 1;
  // From here on, read the stored copy: the slices set below must point into the deque's element,
  // not into the parameter, which ends with the call.
  const RecordFields& s = wanted_.emplace_back(std::move(wanted));

  LogRecord r;
  r.date = s.date;
  r.time = s.time;
  r.status = s.status;
  r.fieldMask = (1u << kFieldDate) | (1u << kFieldTime) | (1u << kFieldStatus);
  r.substatus = s.substatus;
  if (s.substatus >= 0) r.fieldMask |= 1u << kFieldSubstatus;
  r.win32Status = s.win32;
  if (s.win32 >= 0) r.fieldMask |= 1u << kFieldWin32Status;
  r.port = s.port;
  if (s.port >= 0) r.fieldMask |= 1u << kFieldPort;
  r.method = s.method;
  if (s.method != kMethodOther) r.fieldMask |= 1u << kFieldMethod;
  if (s.timeTaken >= 0) {
    r.hasTimeTaken = 1;
    r.timeTaken = static_cast<uint64_t>(s.timeTaken);
    r.fieldMask |= 1u << kFieldTimeTaken;
  }
  if (s.bytesSent >= 0) {
    r.hasBytesSent = 1;
    r.bytesSent = static_cast<uint64_t>(s.bytesSent);
    r.fieldMask |= 1u << kFieldBytesSent;
  }
  if (s.bytesReceived >= 0) {
    r.hasBytesReceived = 1;
    r.bytesReceived = static_cast<uint64_t>(s.bytesReceived);
    r.fieldMask |= 1u << kFieldBytesReceived;
  }
  detail::SetText(r, r.uriStem, s.stem, kFieldUriStem);
  detail::SetText(r, r.uriQuery, s.query, kFieldUriQuery);
  detail::SetText(r, r.clientIp, s.clientIp, kFieldClientIp);
  detail::SetText(r, r.forwardedFor, s.forwardedFor, kFieldForwardedFor);
  detail::SetText(r, r.userAgent, s.userAgent, kFieldUserAgent);
  detail::SetText(r, r.referer, s.referer, kFieldReferer);
  detail::SetText(r, r.userName, s.userName, kFieldUserName);
  detail::SetText(r, r.host, s.host, kFieldHost);
  detail::SetText(r, r.siteName, s.siteName, kFieldSiteName);
  detail::SetText(r, r.computerName, s.computerName, kFieldComputerName);
  detail::SetText(r, r.serverIp, s.serverIp, kFieldServerIp);
  detail::SetText(r, r.protocolVersion, s.version, kFieldProtocolVersion);

  // The client as the W3C parser chooses it.
  if (r.forwardedFor.empty()) {
    r.client = r.clientIp;
  } else {
    std::string_view x = r.forwardedFor.view();
    size_t start = 0;
    while (start < x.size() && (x[start] == ' ' || x[start] == '+')) ++start;
    size_t end = start;
    while (end < x.size() && x[end] != ',' && x[end] != '+' && x[end] != ' ') ++end;
    r.client = Slice{x.data() + start, end - start};
  }
  // Hash 0 stands for a record without a client.
  r.clientHash = r.client.empty() ? 0 : HashBytes(r.client.view());

  if (!s.noLine) {
    char when[32];
    // Splits the decimal date and the seconds: 20260131 and 36000 become "2026-01-31 10:00:00".
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", s.date / 10000, s.date / 100 % 100,
                  s.date % 100, s.time / 3600, s.time / 60 % 60, s.time % 60);
    // Indexed by the method code, so the order here must follow those codes; the mask with 7 keeps
    // the index within the eight entries.
    const char* methods[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "PATCH", "-"};
    // The values follow the order of TestColumns(), so a change to one needs the same change in
    // the other.
    std::string line =
        std::string(when) + " " + detail::Field(s.siteName) + " " + detail::Field(s.computerName) + " " +
        detail::Field(s.serverIp) + " " + methods[s.method & 7] + " " + detail::Field(s.stem) + " " +
        detail::Field(s.query) + " " + detail::Number(s.port) + " " + detail::Field(s.userName) + " " +
        detail::Field(s.clientIp) + " " + detail::Field(s.version) + " " + detail::Field(s.userAgent) + " " +
        detail::Field(s.referer) + " " + detail::Field(s.host) + " " + std::to_string(s.status) + " " +
        detail::Number(s.substatus) + " " + detail::Number(s.win32) + " " + detail::Number(s.bytesSent) +
        " " + detail::Number(s.bytesReceived) + " " + detail::Number(s.timeTaken) + " " +
        detail::Field(s.forwardedFor);
    const std::string& stored = lines_.emplace_back(std::move(line));
    r.line = detail::SliceOf(stored);
  }
  r.lineNumber = s.lineNumber;
  r.offset = s.lineNumber * 200;
  r.schemaId = s.schemaId;
  r.columns = &TestColumns();
  return r;
}

}  // namespace tarv::test
