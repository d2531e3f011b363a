/*
 * Recognises a JSON-lines log from the first non-empty line of its head and builds its LineFormat.
 * DetectJsonLines takes that line from HeadLines, ExtractJsonKeys lists its keys in order, and
 * BuildJsonFormat maps them to fields, with a key's position in the list serving as its column
 * number. A line is accepted only when it has a time key and a status key.
 */
#include "logs/formats/json_lines_detect.h"

#include <algorithm>

#include "core/hash.h"
#include "logs/formats/head_lines.h"

namespace tarv {
namespace {

struct KeyField {
  std::string_view key;
  int field;
};

// The keys "request", "request_uri", "uri", "args" and "query_string" are not here, because their
// precedence over one another is settled in the second pass of BuildJsonFormat.
constexpr KeyField kKeyFields[] = {
    {"remote_addr", kFieldClientIp},
    {"http_x_forwarded_for", kFieldForwardedFor},
    {"remote_user", kFieldUserName},
    {"time_local", kFieldDate},
    {"time_iso8601", kFieldDate},
    {"status", kFieldStatus},
    {"body_bytes_sent", kFieldBytesSent},
    {"bytes_sent", kFieldBytesSent},
    {"request_length", kFieldBytesReceived},
    {"request_time", kFieldTimeTaken},
    {"http_referer", kFieldReferer},
    {"http_user_agent", kFieldUserAgent},
    {"server_name", kFieldSiteName},
    {"host", kFieldHost},
    {"http_host", kFieldHost},
    {"server_port", kFieldPort},
    {"server_addr", kFieldServerIp},
    {"request_method", kFieldMethod},
    {"server_protocol", kFieldProtocolVersion},
    {"hostname", kFieldComputerName},
};

constexpr int kMaxMappedColumn = 127;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// From just after an opening quote, the index of the closing quote; a
// backslash skips the byte after it. `line.size()` or more when not closed.
size_t ClosingQuote(std::string_view line, size_t i) {
  while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
  return i;
}

}  // namespace

int JsonKeyField(std::string_view key) {
  for (const KeyField& row : kKeyFields) {
    if (row.key == key) return row.field;
  }
  return -1;
}

// Keys keep their escapes as written, and repeated keys are listed again. For
// {"status":200,"uri":"/a,b"} the result is status and uri: the comma inside the quoted value is
// passed over by ClosingQuote. On false, `keys` may hold those read so far.
bool ExtractJsonKeys(std::string_view line, std::vector<std::string>& keys) {
  keys.clear();
  const size_t n = line.size();
  size_t i = 0;
  while (i < n && IsBlank(line[i])) ++i;
  if (i == n || line[i] != '{') return false;
  ++i;
  while (true) {
    while (i < n && (IsBlank(line[i]) || line[i] == ',')) ++i;
    if (i == n) return false;
    // An object without keys is refused, and text after the closing brace is not looked at.
    if (line[i] == '}') return !keys.empty();
    if (line[i] != '"' || i + 1 == n) return false;
    size_t start = i + 1;
    i = ClosingQuote(line, start);
    if (i >= n) return false;
    keys.emplace_back(line.substr(start, i - start));
    ++i;
    if (i == n) return false;
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n || line[i] != ':' || i + 1 == n) return false;
    ++i;
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n) return false;
    if (line[i] == '"') {
      i = ClosingQuote(line, i + 1);
      if (i >= n) return false;
      ++i;
    } else {
      while (i < n && line[i] != ',' && line[i] != '}') ++i;
    }
  }
}

bool DetectJsonLines(std::string_view text, LineFormat& out) {
  HeadLines lines(text);
  std::string_view line;
  bool found = false;
  while (lines.Next(line)) {
    if (!line.empty()) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  std::vector<std::string> keys;
  if (!ExtractJsonKeys(line, keys)) return false;
  auto has = [&keys](std::string_view key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  if (!(has("time_local") || has("time_iso8601")) || !has("status")) return false;
  // `out` is first written here, after all tests have passed, so SniffFormat keeps its default
  // format on false.
  out = BuildJsonFormat(keys);
  return true;
}

LineFormat BuildJsonFormat(const std::vector<std::string>& keys) {
  LineFormat format;
  format.json = 1;
  format.valid = 1;
  format.name = "json";
  format.columnNames = keys;
  const int32_t count = static_cast<int32_t>(keys.size());
  // The first pass maps the keys of the table, up to the last column that columnField can take.
  for (int32_t i = 0; i < count && i <= kMaxMappedColumn; ++i) {
    int field = JsonKeyField(keys[i]);
    if (field < 0) continue;
    format.columnField[i] = static_cast<int8_t>(field);
    // The first key of a field wins, so with "body_bytes_sent" before "bytes_sent" the field reads
    // the former.
    if (format.fieldColumn[field] == -1) format.fieldColumn[field] = i;
    // Both time keys carry date and time; the last of them gives the time.
    if (field == kFieldDate) format.fieldColumn[kFieldTime] = i;
    format.lastColumn = i;
  }
  auto mapColumn = [&format](int32_t i, int field) {
    if (i <= kMaxMappedColumn) format.columnField[i] = static_cast<int8_t>(field);
  };
  // This pass has to follow the first, so that "request" fills only fields that have no key of
  // their own. With "request" in column 0 and "request_method" in column 1, the method stays at 1,
  // while stem, query and protocol version go to 0.
  for (int32_t i = 0; i < count; ++i) {
    const std::string& key = keys[i];
    if (key == "request") {
      for (int field : {kFieldMethod, kFieldUriStem, kFieldUriQuery, kFieldProtocolVersion}) {
        if (format.fieldColumn[field] == -1) format.fieldColumn[field] = i;
      }
      mapColumn(i, kFieldUriStem);
    } else if (key == "request_uri" || key == "uri") {
      // "request_uri" takes the stem even from "request" or "uri", whereas "uri" takes it only
      // when it is still free.
      if (format.fieldColumn[kFieldUriStem] == -1 || key == "request_uri") {
        format.fieldColumn[kFieldUriStem] = i;
        mapColumn(i, kFieldUriStem);
      }
    } else if (key == "args" || key == "query_string") {
      // The query keys win over "request" in either order: they overwrite its entry when they come
      // later, and "request" leaves theirs alone when it does.
      format.fieldColumn[kFieldUriQuery] = i;
      mapColumn(i, kFieldUriQuery);
    }
  }
  // The order of the keys is part of the id, so the same keys in another order hash a different
  // text.
  std::string schema = "json";
  for (const std::string& key : keys) schema.append(" ").append(key);
  format.schemaId = HashBytes(schema);
  return format;
}

}  // namespace tarv
