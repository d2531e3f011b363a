/*
 * Turns an nginx or Apache format string into the steps of a custom LineFormat. ParseLogFormat
 * scans the text once from left to right and gathers literal bytes in a pending string; each
 * variable or directive is looked up in the tables below, and AddFormatStep stores it together
 * with the literal that stood before it. A closing kStepEnd step takes the literal left at the
 * end, and ReadCustomLine walks these steps for each log line. The format becomes valid only after
 * the whole text is read and a date was mapped; each failure goes through Fail, which resets it.
 */
#include "logs/formats/custom_format.h"

#include "core/hash.h"

namespace tarv {
namespace {

constexpr const char kNotAFormat[] =
    "that does not look like a log_format (no $variables) or a LogFormat (no %directives)";
constexpr const char kOpenVariable[] = "a ${variable} is not closed";
constexpr const char kOpenBrace[] = "a %{...} is not closed";
constexpr const char kLonePercent[] = "the format ends with a lone %";
constexpr const char kTooFewFields[] =
    "a log format needs at least a time and one other field that Tarv knows";

struct NamedField {
  std::string_view name;
  int field;
};

// Several names may give the same field; AddFormatStep then keeps the first column for it.
// "request" is filed under the URI stem, but ReadCustomLine picks that column out by its name and
// passes it to SplitRequestLine.
constexpr NamedField kNginxVariables[] = {
    {"remote_addr", kFieldClientIp},
    {"http_x_forwarded_for", kFieldForwardedFor},
    {"remote_user", kFieldUserName},
    {"time_local", kFieldDate},
    {"time_iso8601", kFieldDate},
    {"status", kFieldStatus},
    {"body_bytes_sent", kFieldBytesSent},
    {"bytes_sent", kFieldBytesSent},
    {"request_length", kFieldBytesReceived},
    {"http_referer", kFieldReferer},
    {"http_user_agent", kFieldUserAgent},
    {"server_name", kFieldSiteName},
    {"host", kFieldHost},
    {"http_host", kFieldHost},
    {"server_port", kFieldPort},
    {"server_addr", kFieldServerIp},
    {"request_method", kFieldMethod},
    {"request_time", kFieldTimeTaken},
    {"server_protocol", kFieldProtocolVersion},
    {"hostname", kFieldComputerName},
    {"request_uri", kFieldUriStem},
    {"uri", kFieldUriStem},
    {"args", kFieldUriQuery},
    {"query_string", kFieldUriQuery},
    {"request", kFieldUriStem},
};

struct ApacheLetter {
  char letter;
  std::string_view column;
  int field;
};

// The column names are part of the contract with ReadCustomLine, which compares them as text:
// "request" is split as a request line, and "request_time_us" sends the value of %D through
// MicrosToMs, while %T goes through SecondsToMs. A field of -1, as for %l, still makes a column,
// so the steps stay aligned with the line, but its value is skipped.
constexpr ApacheLetter kApacheLetters[] = {
    {'h', "remote_addr", kFieldClientIp},
    {'a', "remote_addr", kFieldClientIp},
    {'l', "ident", -1},
    {'u', "remote_user", kFieldUserName},
    {'t', "time_local", kFieldDate},
    {'r', "request", kFieldUriStem},
    {'s', "status", kFieldStatus},
    {'b', "body_bytes_sent", kFieldBytesSent},
    {'O', "bytes_sent", kFieldBytesSent},
    {'I', "request_length", kFieldBytesReceived},
    {'D', "request_time_us", kFieldTimeTaken},
    {'T', "request_time", kFieldTimeTaken},
    {'v', "server_name", kFieldSiteName},
    {'V', "server_name", kFieldSiteName},
    {'p', "server_port", kFieldPort},
    {'A', "server_addr", kFieldServerIp},
    {'m', "request_method", kFieldMethod},
    {'U', "uri", kFieldUriStem},
    {'q', "args", kFieldUriQuery},
    {'H', "server_protocol", kFieldProtocolVersion},
};

struct NamedHeader {
  std::string_view name;
  int field;
};

// Names must be lower case here, because ApacheDirectiveField lowers the header name before it
// compares.
constexpr NamedHeader kRequestHeaders[] = {
    {"referer", kFieldReferer},
    {"user-agent", kFieldUserAgent},
    {"host", kFieldHost},
    {"x-forwarded-for", kFieldForwardedFor},
};

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Clears the steps and columns gathered so far, so a failed parse leaves no half-built format, and
// returns false so that callers can return its result directly.
bool Fail(LineFormat& out, std::string& error, const char* message) {
  out = LineFormat();
  error = message;
  return false;
}

// A backslash escape of a format string: the byte it stands for.
char Unescape(char c) {
  switch (c) {
    case 't':
      return '\t';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    default:
      return c;
  }
}

}  // namespace

int NginxVariableField(std::string_view name) {
  for (const NamedField& row : kNginxVariables) {
    if (row.name == name) return row.field;
  }
  return -1;
}

// For "{User-Agent}i" the column becomes "user-agent" and the result is kFieldUserAgent. An empty
// directive or an unclosed brace returns -1 with `column` untouched.
int ApacheDirectiveField(std::string_view directive, std::string& column) {
  if (directive.empty()) return -1;
  if (directive[0] == '{') {
    size_t close = directive.find('}');
    if (close == std::string_view::npos) return -1;
    column.assign(directive.substr(1, close - 1));
    for (char& c : column) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // A missing letter after the brace counts as 'i'. Other letters, such as the 't' of a time
    // with its own layout, carry no known field, yet `column` already holds the lowered text
    // between the braces.
    char type = close + 1 < directive.size() ? directive[close + 1] : 'i';
    if (type != 'i') return -1;
    for (const NamedHeader& row : kRequestHeaders) {
      if (row.name == column) return row.field;
    }
    return -1;
  }
  // The marks that choose the original or final request do not change the field: ">s" is looked up
  // as 's'.
  if (directive[0] == '>' || directive[0] == '<') directive.remove_prefix(1);
  if (!directive.empty()) {
    for (const ApacheLetter& row : kApacheLetters) {
      if (row.letter == directive[0]) {
        column.assign(row.column);
        return row.field;
      }
    }
  }
  column.assign("%").append(directive);
  return -1;
}

// Each call adds exactly one step and one column, so step i belongs to column i. ReadCustomLine
// relies on this when it takes the name of step i from columnNames[i]; a step added elsewhere
// before the end would shift the names.
void AddFormatStep(LineFormat& format, std::string& pendingLiteral, std::string_view columnName, int field,
                   int& knownCount) {
  format.steps.push_back(FormatStep{pendingLiteral, field});
  pendingLiteral.clear();
  const int32_t column = static_cast<int32_t>(format.columnNames.size());
  format.columnNames.emplace_back(columnName);
  if (field >= 0) {
    // -1 marks a field without a column, so the first variable of a field wins: with $host and
    // then $http_host, the field keeps the column of $host.
    if (format.fieldColumn[field] == -1) format.fieldColumn[field] = column;
    // The time of day follows the last time variable.
    if (field == kFieldDate) format.fieldColumn[kFieldTime] = column;
    // Columns from 128 on get no reverse entry, but they keep their step and their fieldColumn
    // entry and still count as known.
    if (column < 128) format.columnField[column] = static_cast<int8_t>(field);
    ++knownCount;
  }
  format.lastColumn = column;
}

bool ParseLogFormat(std::string_view text, LineFormat& out, std::string& error) {
  out = LineFormat();
  // One '$' anywhere makes the whole text an nginx format, in which '%' is an ordinary literal
  // byte.
  const bool nginx = text.find('$') != std::string_view::npos;
  if (!nginx && text.find('%') == std::string_view::npos) return Fail(out, error, kNotAFormat);

  const size_t n = text.size();
  std::string pending;
  int knownCount = 0;
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (nginx && c == '$' && i + 1 < n && text[i + 1] == '{') {
      size_t close = text.find('}', i + 2);
      if (close == std::string_view::npos) return Fail(out, error, kOpenVariable);
      // In "${status}x" with i at 0, the brace closes at 8, so the name is the 6 bytes from 2, and
      // the scan goes on at 9.
      std::string_view name = text.substr(i + 2, close - i - 2);
      AddFormatStep(out, pending, name, NginxVariableField(name), knownCount);
      i = close + 1;
    } else if (nginx && c == '$' && i + 1 < n && IsNameByte(text[i + 1])) {
      size_t end = i + 1;
      while (end < n && IsNameByte(text[end])) ++end;
      std::string_view name = text.substr(i + 1, end - i - 1);
      AddFormatStep(out, pending, name, NginxVariableField(name), knownCount);
      i = end;
    } else if (!nginx && c == '%' && i + 1 < n && text[i + 1] == '%') {
      pending.push_back('%');
      i += 2;
    } else if (!nginx && c == '%') {
      // Status conditions (%400,501{User-Agent}i, %!200h) come before the
      // directive and are not part of it.
      size_t j = i + 1;
      while (j < n && ((text[j] >= '0' && text[j] <= '9') || text[j] == ',' || text[j] == '!')) ++j;
      if (j == n) return Fail(out, error, kLonePercent);
      // `start` lies after the status conditions but before a '>' or '<', so the directive keeps
      // that mark. For "%400,501{User-Agent}i" at 0, start is 8, j ends at 20, the directive is
      // "{User-Agent}i", and the scan goes on at 21.
      const size_t start = j;
      if (text[j] == '>' || text[j] == '<') {
        ++j;
        if (j == n) return Fail(out, error, kLonePercent);
      }
      if (text[j] == '{') {
        size_t close = text.find('}', j + 1);
        if (close == std::string_view::npos) return Fail(out, error, kOpenBrace);
        j = close + 1;
        if (j == n) return Fail(out, error, kLonePercent);
      }
      std::string_view directive = text.substr(start, j + 1 - start);
      std::string column;
      int field = ApacheDirectiveField(directive, column);
      // Empty braces, as in %{}i, leave no name, so the directive's own text becomes the column
      // name.
      if (column.empty()) column.assign(directive);
      AddFormatStep(out, pending, column, field, knownCount);
      i = j + 1;
    } else if (c == '\\' && i + 1 < n) {
      // The escape is decoded only here, since FindLogFormatInConfig keeps it as written. A
      // backslash that is the last byte has nothing to escape and is taken as a literal below.
      pending.push_back(Unescape(text[i + 1]));
      i += 2;
    } else {
      pending.push_back(c);
      ++i;
    }
  }
  // The end step holds the text after the last variable, which also marks where that variable's
  // value stops. When it is empty, the last value runs to the end of the line.
  out.steps.push_back(FormatStep{pending, kStepEnd});

  if (knownCount < 2 || out.fieldColumn[kFieldDate] == -1) return Fail(out, error, kTooFewFields);
  out.custom = 1;
  out.apacheFormat = nginx ? 0 : 1;
  out.valid = 1;
  out.name = "custom";
  // The id is built from the column names in their order, for example "custom remote_addr
  // time_local status". Literals are not part of it, so two formats that differ only in their
  // separators get the same id.
  std::string schema = "custom";
  for (const std::string& column : out.columnNames) schema.append(" ").append(column);
  out.schemaId = HashBytes(schema);
  return true;
}

}  // namespace tarv
