#include <algorithm>
#include <string_view>

#include "logs/formats/custom_format.h"
#include "logs/formats/json_lines_parser.h"
#include "logs/formats/ncsa_parser.h"
#include "logs/record_rules.h"

namespace tarv {
namespace {

constexpr uint64_t kTimeLocalBare = 26;
constexpr uint64_t kTimeLocalBracketed = 28;

// Where the literal that ends a value first occurs at or after `from`. A
// literal that starts with a double quote is not taken at a quote the server
// escaped with a backslash (Apache writes \" inside quoted values), so a quoted
// value runs to its real closing quote.
size_t FindLiteral(std::string_view line, std::string_view literal, size_t from) {
  size_t at = line.find(literal, from);
  if (literal.front() != '"') return at;
  while (at != std::string_view::npos) {
    size_t backslashes = 0;
    while (at - backslashes > from && line[at - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return at;
    at = line.find(literal, at + 1);
  }
  return at;
}

// The local time (nginx $time_local, Apache %t) holds a blank of its own: its
// value is never shorter than its fixed length, so the text that ends it is
// looked for only after that. 0 for every other value.
size_t LocalTimeLength(const FormatStep& step, std::string_view column, std::string_view line, size_t p) {
  if (step.field != kFieldDate || column == "time_iso8601") return 0;
  const size_t length = p < line.size() && line[p] == '[' ? kTimeLocalBracketed : kTimeLocalBare;
  return line.size() - p >= length ? length : 0;
}

// Where a value followed straight by another variable ends, within [p, end):
// where the next value can start. A query (%q, $args) starts at its '?'; any
// other variable is left the empty rest.
size_t SharedValueEnd(std::string_view line, size_t p, size_t end, const FormatStep& next) {
  if (next.field != kFieldUriQuery) return end;
  size_t question = line.substr(0, end).find('?', p);
  return question == std::string_view::npos ? end : question;
}

bool DecodeTime(ParseState& state, Slice value, bool iso, uint32_t& date, uint32_t& seconds) {
  if (iso) return DecodeIsoTime(value, date, seconds);
  if (value.length >= kTimeLocalBracketed && value.data[0] == '[') {
    return ParseTimeLocal(state, value.data, date, seconds);
  }
  if (value.length != kTimeLocalBare) return false;
  char bracketed[kTimeLocalBracketed];
  bracketed[0] = '[';
  std::copy(value.data, value.data + kTimeLocalBare, bracketed + 1);
  bracketed[kTimeLocalBracketed - 1] = ']';
  // Bracketed, the text goes through the cache like every other local time.
  return ParseTimeLocal(state, bracketed, date, seconds);
}

}  // namespace

bool ReadCustomLine(ParseState& state, Slice line, uint64_t offset, const LineFormat& format,
                    uint64_t lineNumber) {
  LogRecord& record = StartRecord(state);
  const std::string_view text = line.view();
  Slice fields[kFieldCount];
  Slice request;
  bool iso = false;
  size_t p = 0;
  const size_t stepCount = format.steps.size();
  for (size_t i = 0; i < stepCount; ++i) {
    const FormatStep& step = format.steps[i];
    if (!step.literal.empty()) {
      if (text.compare(p, step.literal.size(), step.literal) != 0) return false;
      p += step.literal.size();
    }
    if (step.field == kStepEnd) break;
    const bool named = step.field >= 0 && i < format.columnNames.size();
    const std::string_view column = named ? std::string_view(format.columnNames[i]) : std::string_view();
    size_t end = text.size();
    if (i + 1 < stepCount) {
      // Variables written back to back (Apache's %U%q) share the text up to
      // the next literal.
      size_t next = i + 1;
      while (next + 1 < stepCount && format.steps[next].literal.empty() &&
             format.steps[next].field != kStepEnd) {
        ++next;
      }
      if (!format.steps[next].literal.empty()) {
        end = FindLiteral(text, format.steps[next].literal, p + LocalTimeLength(step, column, text, p));
        if (end == std::string_view::npos) return false;
      }
      if (next > i + 1) end = SharedValueEnd(text, p, end, format.steps[i + 1]);
    }
    const Slice value{text.data() + p, end - p};
    p = end;
    if (!named) continue;
    if (column == "request") {
      request = value;
    } else if (fields[step.field].length == 0) {
      fields[step.field] = value;
      // The time variable that gives the date also decides how it is read.
      if (step.field == kFieldDate) iso = column == "time_iso8601";
    }
  }

  uint32_t date = 0;
  uint32_t seconds = 0;
  if (fields[kFieldDate].length == 0 || !DecodeTime(state, fields[kFieldDate], iso, date, seconds)) {
    return false;
  }
  std::optional<uint64_t> status = ReadDigits(fields[kFieldStatus]);
  if (!status || *status >= 1000) return false;

  record.date = static_cast<int32_t>(date);
  record.time = static_cast<int32_t>(seconds);
  StampRecord(record, static_cast<int32_t>(*status), line, lineNumber, offset, format);

  const Slice* f = fields;
  SetValueFields(record, fields);
  const int32_t timeColumn = format.fieldColumn[kFieldTimeTaken];
  const bool micros = timeColumn >= 0 && static_cast<size_t>(timeColumn) < format.columnNames.size() &&
                      format.columnNames[timeColumn] == "request_time_us";
  if (std::optional<uint64_t> ms =
          micros ? MicrosToMs(f[kFieldTimeTaken]) : SecondsToMs(f[kFieldTimeTaken])) {
    record.timeTaken = *ms;
    record.hasTimeTaken = 1;
    record.fieldMask |= 1u << kFieldTimeTaken;
  }

  if (IsPresent(request)) {
    SplitRequestLine(record, request);
  } else {
    SetMethodAndUri(record, f[kFieldMethod], f[kFieldUriStem]);
    if (record.uriQuery.length == 0) {
      // Apache's %q writes the query with its '?'.
      Slice args = f[kFieldUriQuery];
      if (args.length != 0 && args.data[0] == '?') args = Slice{args.data + 1, args.length - 1};
      SetTextField(record, &LogRecord::uriQuery, kFieldUriQuery, args);
    }
  }
  ChooseClient(record);
  return true;
}

}  // namespace tarv
