/*
 * Turns column names into small indexes and back, and derives the column positions and schema id
 * that a packed field section can leave out. ReadPackedSection depends on the order: names resolve
 * to expected fields, the restored column map then yields the expected columns, and the schema id
 * is recomputed last, from the names and the format's name. The only shared state is one constant
 * table, whose positions are the indexes stored in summaries.
 */
#include "analysis/summary_columns.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "core/hash.h"

namespace tarv::summary_columns {
namespace {

struct KnownName {
  std::string_view name;
  // -1 marks a name that is known, and so still stored as an index, but maps to no field, as
  // "cs(Cookie)" does.
  int32_t field;
};

// W3C names as IIS and other servers spell them, then the columns of the
// combined formats and the nginx variables the parsers read.
constexpr KnownName kKnownNames[] = {
    {"date", kFieldDate},
    {"time", kFieldTime},
    {"s-sitename", kFieldSiteName},
    {"s-computername", kFieldComputerName},
    {"s-ip", kFieldServerIp},
    {"cs-method", kFieldMethod},
    {"cs-uri-stem", kFieldUriStem},
    {"cs-uri-query", kFieldUriQuery},
    {"s-port", kFieldPort},
    {"cs-username", kFieldUserName},
    {"c-ip", kFieldClientIp},
    {"cs-version", kFieldProtocolVersion},
    {"cs(User-Agent)", kFieldUserAgent},
    {"cs(Referer)", kFieldReferer},
    {"cs-host", kFieldHost},
    {"sc-status", kFieldStatus},
    {"sc-substatus", kFieldSubstatus},
    {"sc-win32-status", kFieldWin32Status},
    {"sc-bytes", kFieldBytesSent},
    {"cs-bytes", kFieldBytesReceived},
    {"time-taken", kFieldTimeTaken},
    {"X-Forwarded-For", kFieldForwardedFor},
    {"cs(user-agent)", kFieldUserAgent},
    {"cs(referer)", kFieldReferer},
    {"cs(Cookie)", -1},
    {"cs(cookie)", -1},
    {"x-forwarded-for", kFieldForwardedFor},
    {"OriginalIP", kFieldForwardedFor},
    {"vhost", kFieldSiteName},
    {"remote_addr", kFieldClientIp},
    {"ident", -1},
    {"remote_user", kFieldUserName},
    {"time_local", kFieldDate},
    {"request", kFieldMethod},
    {"status", kFieldStatus},
    {"body_bytes_sent", kFieldBytesSent},
    {"http_referer", kFieldReferer},
    {"http_user_agent", kFieldUserAgent},
    {"request_time", kFieldTimeTaken},
    {"request_time_us", kFieldTimeTaken},
    {"http_x_forwarded_for", kFieldForwardedFor},
    {"time_iso8601", kFieldDate},
    {"bytes_sent", kFieldBytesSent},
    {"request_length", kFieldBytesReceived},
    {"server_name", kFieldSiteName},
    {"host", kFieldHost},
    {"http_host", kFieldHost},
    {"server_port", kFieldPort},
    {"server_addr", kFieldServerIp},
    {"request_method", kFieldMethod},
    {"server_protocol", kFieldProtocolVersion},
    {"hostname", kFieldComputerName},
    {"request_uri", kFieldUriStem},
    {"uri", kFieldUriStem},
    {"args", kFieldUriQuery},
    {"query_string", kFieldUriQuery},
};

// The names joined as a "#Fields:" directive or a format's schema lists them.
std::string Joined(std::string_view first, const LineFormat& format) {
  std::string schema(first);
  for (size_t i = 0; i < format.columnNames.size(); ++i) {
    // With an empty first text no space may lead the list: names a and b give "a b", but "x a b"
    // after a first text x. A stray space would change the hash.
    if (i > 0 || !first.empty()) schema.push_back(' ');
    schema += format.columnNames[i];
  }
  return schema;
}

}  // namespace

std::optional<uint64_t> KnownColumn(std::string_view name) {
  for (size_t i = 0; i < std::size(kKnownNames); ++i) {
    // The position is the stored index: "sc-status" gives 15, which ReadColumnName receives as 15
    // * 2 + 1 = 31, the low bit telling an index from a text length.
    if (kKnownNames[i].name == name) return i;
  }
  return std::nullopt;
}

std::string_view KnownColumnName(uint64_t index) {
  // The index may come straight from a summary's bytes, so it is checked against the table;
  // ReadColumnName fails the reader on the empty result.
  return index < std::size(kKnownNames) ? kKnownNames[index].name : std::string_view();
}

int32_t KnownColumnField(uint64_t index) { return index < std::size(kKnownNames) ? kKnownNames[index].field : -1; }

void ExpectedColumns(const LineFormat& format, int32_t (&columns)[kFieldCount]) {
  std::fill(std::begin(columns), std::end(columns), -1);
  // Walks from the last column down so that the lowest one is written last and wins: with a field
  // at columns 3 and 7, 7 is stored first and then replaced by 3.
  for (int32_t c = static_cast<int32_t>(std::size(format.columnField)) - 1; c >= 0; --c) {
    const int8_t field = format.columnField[c];
    if (field >= 0 && field < kFieldCount) columns[field] = c;
  }
}

// Finds the rule by recomputing the id under each and comparing. With an empty format name both
// rules hash the same text, and the directive rule, tried first, is returned.
uint64_t SchemaRule(const LineFormat& format, std::string_view formatName) {
  for (uint64_t rule : {kDirectiveSchema, kNamedSchema}) {
    if (SchemaOf(rule, format, formatName) == format.schemaId) return rule;
  }
  return kStoredSchema;
}

uint64_t SchemaOf(uint64_t rule, const LineFormat& format, std::string_view formatName) {
  if (rule == kDirectiveSchema) return HashBytes(Joined({}, format));
  if (rule == kNamedSchema) return HashBytes(Joined(formatName, format));
  // No names are hashed for kStoredSchema or an unknown rule; ReadPackedSection reads the id
  // itself for the former and fails the reader for the latter.
  return 0;
}

}  // namespace tarv::summary_columns
