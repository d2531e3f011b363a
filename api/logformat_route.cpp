/*
 * Tests a log format that the request's JSON body brings, and shows what it would yield. The line
 * is first looked up in the text when that looks like a piece of server configuration, then parsed
 * into a LineFormat. From that come the lists of fields found and missing, and, when a sample line
 * was sent, the sample cut into its columns.
 */
#include "api/logformat_route.h"

#include <string>
#include <vector>

#include "core/json.h"
#include "logs/formats/custom_format.h"
#include "logs/formats/w3c_fields.h"

namespace tarv::net {
namespace {

constexpr const char* kEmptyDetail = "format takes the log_format or LogFormat line";

struct SampleValue {
  size_t column;
  std::string value;
};

// Walks the format's pieces along the sample; true when the whole format fits.
bool SplitSample(const LineFormat& format, std::string_view sample, std::vector<SampleValue>& values) {
  // Each step is a literal to match followed by a field, and a field reaches up to the next step's
  // literal. With the literals "", " [" and "]", the sample "a [b]" gives "a" and "b". The
  // position never passes the end of the sample, so substr cannot throw.
  const std::vector<FormatStep>& pieces = format.steps;
  size_t at = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& literal = pieces[i].literal;
    if (!literal.empty()) {
      if (sample.substr(at, literal.size()) != literal) return false;
      at += literal.size();
    }
    if (pieces[i].field == kStepEnd) return true;
    // Without a literal after it, the field takes the rest of the sample.
    std::string_view next =
        i + 1 < pieces.size() ? std::string_view(pieces[i + 1].literal) : std::string_view();
    size_t end = sample.size();
    if (!next.empty()) {
      end = sample.find(next, at);
      if (end == std::string_view::npos) return false;
    }
    // Each field adds one value, so the number of values so far is the column's index.
    values.push_back(SampleValue{values.size(), std::string(sample.substr(at, end - at))});
    at = end;
  }
  return true;
}

// When the sample does not fit, the values cut before the mismatch are still written, which shows
// how far the format matched. Line ends are removed first, or they would end up in the last value.
void WriteSample(JsonWriter& writer, const LineFormat& format, std::string sample) {
  while (!sample.empty() && (sample.back() == '\n' || sample.back() == '\r')) sample.pop_back();
  std::vector<SampleValue> values;
  bool ok = SplitSample(format, sample, values);
  writer.Key("sample").BeginObject(false).KeyBool("ok", ok);
  if (!ok) writer.KeyCString("code", "fmt.lineDoesNotFit");
  writer.Key("values").BeginArray(false);
  for (const SampleValue& value : values) {
    writer.BeginObject(true);
    writer.KeyString("column",
                     value.column < format.columnNames.size() ? format.columnNames[value.column] : "");
    // A column from 128 on, or one that maps to no field, is written without "field"; the bound is
    // tested before the array is indexed.
    if (value.column < 128 && format.columnField[value.column] >= 0) {
      writer.KeyCString("field", FieldName(format.columnField[value.column]));
    }
    writer.KeyString("value", value.value).EndObject();
  }
  writer.EndArray().EndObject();
}

void WriteFieldNames(JsonWriter& writer, const char* key, const LineFormat& format, bool present) {
  writer.Key(key).BeginArray(true);
  for (int field = 0; field < kFieldCount; ++field) {
    // A negative column means the format does not supply the field, so one loop serves both lists.
    if ((format.fieldColumn[field] >= 0) == present) writer.String(FieldName(field));
  }
  writer.EndArray();
}

}  // namespace

HttpResponse LogFormatRoute(const HttpRequest& request) {
  if (request.body.empty()) return JsonErrorResponse(400, "bad.empty", kEmptyDetail);
  JsonValue body;
  std::string parseError;
  std::string text;
  std::string sample;
  std::string name;
  // A body that is not a JSON object leaves the text empty and gets the same 400 answer as a
  // missing format.
  if (ParseJson(request.body, body, parseError, false) && body.IsObject()) {
    text = JsonValue::StringOr(body.Find("format"));
    sample = JsonValue::StringOr(body.Find("sample"));
    name = JsonValue::StringOr(body.Find("name"));
  }
  if (text.empty()) return JsonErrorResponse(400, "bad.empty", kEmptyDetail);
  if (text.find_first_of("$%") == std::string::npos) {
    return JsonErrorResponse(400, "fmt.notAFormat",
                             "that does not look like a log_format or a LogFormat line");
  }
  if (text.find("log_format") != std::string::npos || text.find("LogFormat") != std::string::npos) {
    std::string found;
    // If no format is found, the text stays as it was sent and ParseLogFormat judges it.
    if (FindLogFormatInConfig(text, name, found)) text = found;
  }
  LineFormat format;
  std::string error;
  JsonWriter writer{};
  writer.BeginObject(false);
  if (!ParseLogFormat(text, format, error)) {
    writer.KeyBool("ok", false).KeyCString("code", "fmt.notAFormat").KeyString("detail", error).EndObject();
    return JsonResponse(writer.TakeText());
  }
  // This returns the line that was tested, which may be one taken out of a longer configuration
  // text.
  writer.KeyBool("ok", true).KeyString("format", text);
  WriteFieldNames(writer, "fields", format, true);
  WriteFieldNames(writer, "missing", format, false);
  writer.Key("columns").UInt64(format.columnNames.size());
  if (!sample.empty()) WriteSample(writer, format, std::move(sample));
  writer.EndObject();
  return JsonResponse(writer.TakeText());
}

}  // namespace tarv::net
