/*
 * Recognises NCSA access logs from the head of a text and describes their columns as a LineFormat.
 * DetectAccessLog runs ProbeAccessLine over the head lines, takes the shape from the first
 * accepted one and reads on only while the kind of the trailing time is open. BuildNcsaFormat then
 * turns these findings into columns, a name and a schema id.
 */
#include "logs/formats/access_log_detect.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/hash.h"
#include "logs/formats/head_lines.h"
#include "logs/formats/time_local.h"

namespace tarv {
namespace {

constexpr int kMaxAcceptedLines = 50;
// Stands for "a time column exists, its unit is not known yet"; BuildNcsaFormat replaces it, so it
// never reaches a format.
constexpr uint8_t kTrailingDash = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* TokenEnd(const char* p, const char* end) { return std::find(p, end, ' '); }

// The kind of the response-time token: "-", seconds with decimals, or whole
// microseconds; 0 for anything else.
uint8_t TrailingTimeKind(std::string_view token) {
  if (token == "-") return kTrailingDash;
  int digits = 0;
  int dots = 0;
  for (char c : token) {
    if (IsDigit(c)) {
      ++digits;
    } else if (c == '.') {
      ++dots;
    } else {
      return 0;
    }
  }
  // "0.012" gives 1 and "1523" gives 2, while "1.2.3", a lone "." and an empty token give 0.
  if (digits == 0 || dots > 1) return 0;
  return dots == 1 ? 1 : 2;
}

// Columns are numbered in the order of the calls. Several fields may point to one column, but
// columnField keeps only the first of them, or -1 for a column without a field.
void AddColumn(LineFormat& format, const char* name, std::initializer_list<int> fields) {
  int32_t column = static_cast<int32_t>(format.columnNames.size());
  format.columnNames.emplace_back(name);
  for (int field : fields) format.fieldColumn[field] = column;
  format.columnField[column] = static_cast<int8_t>(fields.size() == 0 ? -1 : *fields.begin());
  format.lastColumn = column;
}

}  // namespace

// Expects the cursor on the opening quote and leaves it just after the closing one. On failure,
// cursor and out stay unchanged. Escapes remain in out as written.
bool ReadQuoted(const char*& cursor, const char* end, std::string_view& out) {
  if (cursor >= end || *cursor != '"') return false;
  const char* start = cursor + 1;
  const char* quote = start;
  while (true) {
    quote = static_cast<const char*>(std::memchr(quote, '"', static_cast<size_t>(end - quote)));
    if (quote == nullptr) return false;
    size_t backslashes = 0;
    // An odd run of backslashes escapes the quote, an even one is made of escaped backslashes: \"
    // goes on, \\" closes.
    for (const char* b = quote; b > start && b[-1] == '\\'; --b) ++backslashes;
    if (backslashes % 2 == 0) break;
    ++quote;
  }
  out = std::string_view(start, static_cast<size_t>(quote - start));
  cursor = quote + 1;
  return true;
}

bool ProbeAccessLine(std::string_view line, bool& vhostFirst, bool& combined, uint8_t& trailingTime) {
  size_t open = line.find('[');
  if (open == std::string_view::npos) return false;
  // Host, ident and user put three blanks before the bracket; a virtual host in front makes it
  // four.
  auto blanks = std::count(line.data(), line.data() + open, ' ');
  if (blanks != 3 && blanks != 4) return false;
  uint32_t date = 0;
  uint32_t seconds = 0;
  // A bracketed time such as [10/Oct/2000:13:55:36 -0700] takes 28 characters; the length is
  // tested before the decoder reads them.
  if (line.size() - open < 28 || !DecodeTimeLocal(line.data() + open, date, seconds)) return false;
  if (line.size() - open == 28 || line[open + 28] != ' ') return false;

  const char* end = line.data() + line.size();
  const char* p = line.data() + open + 29;
  std::string_view quoted;
  if (!ReadQuoted(p, end, quoted) || p == end || *p != ' ') return false;
  ++p;
  const char* statusEnd = TokenEnd(p, end);
  if (statusEnd - p != 3 || !IsDigit(p[0]) || !IsDigit(p[1]) || !IsDigit(p[2])) return false;
  p = statusEnd;
  if (p == end) return false;
  ++p;
  const char* bytesEnd = TokenEnd(p, end);
  if (bytesEnd == p) return false;
  p = bytesEnd;

  bool isCombined = false;
  uint8_t trailing = 0;
  if (p != end) {
    ++p;
    if (p != end && *p == '"') {
      if (!ReadQuoted(p, end, quoted) || p == end || *p != ' ') return false;
      ++p;
      if (!ReadQuoted(p, end, quoted)) return false;
      isCombined = true;
      if (p != end) {
        if (*p != ' ') return false;
        ++p;
      }
    }
    // An unknown token here gives kind 0 and does not refuse the line.
    if (p != end) trailing = TrailingTimeKind(std::string_view(p, static_cast<size_t>(TokenEnd(p, end) - p)));
  }
  // The results are written only once the whole line has passed, so a refused line leaves them
  // untouched.
  vhostFirst = blanks == 4;
  combined = isCombined;
  trailingTime = trailing;
  return true;
}

bool DetectAccessLog(std::string_view text, LineFormat& out) {
  HeadLines lines(text);
  if (lines.Empty()) return false;
  int accepted = 0;
  bool decided = false;
  bool vhostFirst = false;
  bool combined = false;
  uint8_t trailingTime = 0;
  std::string_view line;
  while (!decided && accepted < kMaxAcceptedLines && lines.Next(line)) {
    if (line.empty()) continue;
    bool lineVhostFirst = false;
    bool lineCombined = false;
    uint8_t lineTrailing = 0;
    if (!ProbeAccessLine(line, lineVhostFirst, lineCombined, lineTrailing)) {
      // The first line that is not empty must fit; later misfits are skipped and do not count
      // towards the limit.
      if (accepted == 0) return false;
      continue;
    }
    if (accepted == 0) {
      vhostFirst = lineVhostFirst;
      combined = lineCombined;
      trailingTime = lineTrailing;
      // A dash leaves the unit open: after "-", "-", "0.012" the third line settles it as seconds.
      decided = lineTrailing != kTrailingDash;
    } else if (trailingTime == kTrailingDash && lineTrailing != kTrailingDash) {
      trailingTime = lineTrailing;
      decided = true;
    }
    ++accepted;
  }
  // A head of nothing but empty lines is no access log.
  if (accepted == 0) return false;
  out = BuildNcsaFormat(vhostFirst, combined, trailingTime);
  return true;
}

LineFormat BuildNcsaFormat(bool vhostFirst, bool combined, uint8_t trailingTime) {
  LineFormat format;
  format.ncsa = 1;
  format.vhostFirst = vhostFirst;
  format.combined = combined;
  // When only dashes were seen, the column is taken as seconds.
  format.trailingTime = trailingTime == kTrailingDash ? 1 : trailingTime;
  if (vhostFirst) AddColumn(format, "vhost", {kFieldSiteName, kFieldPort});
  AddColumn(format, "remote_addr", {kFieldClientIp});
  AddColumn(format, "ident", {});
  AddColumn(format, "remote_user", {kFieldUserName});
  AddColumn(format, "time_local", {kFieldDate, kFieldTime});
  AddColumn(format, "request", {kFieldMethod, kFieldUriStem, kFieldUriQuery, kFieldProtocolVersion});
  AddColumn(format, "status", {kFieldStatus});
  AddColumn(format, "body_bytes_sent", {kFieldBytesSent});
  if (combined) {
    AddColumn(format, "http_referer", {kFieldReferer});
    AddColumn(format, "http_user_agent", {kFieldUserAgent});
  }
  if (format.trailingTime == 1) AddColumn(format, "request_time", {kFieldTimeTaken});
  if (format.trailingTime == 2) AddColumn(format, "request_time_us", {kFieldTimeTaken});
  format.name = vhostFirst ? "vhost_combined" : combined ? "combined" : "common";
  format.valid = 1;
  // The id covers the column names too, so "common" logs with request_time and with
  // request_time_us get different schemas.
  std::string schema = format.name;
  for (const std::string& column : format.columnNames) schema.append(" ").append(column);
  format.schemaId = HashBytes(schema);
  return format;
}

}  // namespace tarv
