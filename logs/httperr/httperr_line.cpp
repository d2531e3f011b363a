// One line of an HTTP.sys error log: "#Fields:" directives, the token columns
// of data lines, and the counting of a well-formed line into HttpErrStats.

#include <algorithm>
#include <string_view>

#include "core/civil.h"
#include "core/hash.h"
#include "core/text.h"
#include "logs/httperr/httperr.h"
#include "logs/lines/line_mask.h"
#include "logs/requests/recognition.h"

namespace tarv {
namespace {

using namespace std::string_view_literals;

// Turns one line of the log into counts. A directive only rewrites the column indexes, which the
// caller passes on with each following line, so lines must arrive in file order. A data line is
// split at blanks and its date and time are checked; one outside the window is counted apart. The
// rest go to the totals, the reason and queue tables, the parse tables if the category asks for
// it, and the minute counts of their day. The day cache holds an index into one stats object and
// must stay with it.
constexpr size_t kMaxTokens = 32;
constexpr size_t kUrlKeyBytes = 512;

struct ReasonRow {
  std::string_view reason;
  HttpErrCategory category;
};
// Names are compared whole, so Connection_Dropped does not catch Connection_Dropped_List_Full, and
// the order of the rows does not matter.
constexpr ReasonRow kReasonRows[] = {
    {"AppOffline"sv, kHttpErrServiceUnavailable},
    {"AppPoolTimer"sv, kHttpErrServiceUnavailable},
    {"AppShutdown"sv, kHttpErrServiceUnavailable},
    {"ConnLimit"sv, kHttpErrServiceUnavailable},
    {"Disabled"sv, kHttpErrServiceUnavailable},
    {"N/A"sv, kHttpErrServiceUnavailable},
    {"QueueFull"sv, kHttpErrServiceUnavailable},
    {"Connection_Abandoned_By_AppPool"sv, kHttpErrAbandoned},
    {"Connection_Abandoned_By_ReqQueue"sv, kHttpErrAbandoned},
    {"Connection_Dropped"sv, kHttpErrDropped},
    {"Connection_Dropped_List_Full"sv, kHttpErrDropped},
    {"Client_Reset"sv, kHttpErrDropped},
    {"BadRequest"sv, kHttpErrParse},
    {"EntityTooLarge"sv, kHttpErrParse},
    {"FieldLength"sv, kHttpErrParse},
    {"Forbidden"sv, kHttpErrParse},
    {"Header"sv, kHttpErrParse},
    {"Hostname"sv, kHttpErrParse},
    {"Invalid_CR/LF"sv, kHttpErrParse},
    {"LengthRequired"sv, kHttpErrParse},
    {"N/I"sv, kHttpErrParse},
    {"Number"sv, kHttpErrParse},
    {"Precondition"sv, kHttpErrParse},
    {"RequestLength"sv, kHttpErrParse},
    {"URL"sv, kHttpErrParse},
    {"URL_Length"sv, kHttpErrParse},
    {"Verb"sv, kHttpErrParse},
    {"Version_N/S"sv, kHttpErrParse},
    {"Timer_AppPool"sv, kHttpErrTimeout},
    {"Timer_EntityBody"sv, kHttpErrTimeout},
    {"Timer_HeaderWait"sv, kHttpErrTimeout},
    {"Timer_MinBytesPerSecond"sv, kHttpErrTimeout},
    {"Timer_ReqQueue"sv, kHttpErrTimeout},
    {"Timer_Response"sv, kHttpErrTimeout},
    {"Timer_ConnectionIdle"sv, kHttpErrIdle},
    {"Internal"sv, kHttpErrOther},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of `count` digits at `at`, or -1 when one of them is not a digit.
int Digits(std::string_view text, size_t at, size_t count) {
  int value = 0;
  // The caller makes sure that at + count lies within the text.
  for (size_t i = at; i < at + count; ++i) {
    if (!IsDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Subtracts the first of the month from the first of the next, so leap years need no table: for
// February 2024 this gives 29.
int DaysInMonth(int year, int month) {
  int64_t next = month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1);
  return static_cast<int>(next - DaysFromCivil(year, month, 1));
}

// The date and time of a line, when both are real: a date that does not exist
// makes the line bad rather than a day of its own.
struct LineTime {
  int year = 0;
  int month = 0;
  int day = 0;
  uint32_t minuteOfDay = 0;
  uint32_t second = 0;  // of the minute; one not written as two digits counts as 0
};

bool ReadLineTime(std::string_view date, std::string_view time, LineTime& out) {
  if (date.size() != 10 || date[4] != '-' || time.size() != 8 || time[2] != ':') return false;
  out.year = Digits(date, 0, 4);
  out.month = Digits(date, 5, 2);
  out.day = Digits(date, 8, 2);
  int hour = Digits(time, 0, 2);
  int minute = Digits(time, 3, 2);
  // Digits gives -1 for a bad field, which the lower bounds catch, and the month must be in range
  // before DaysInMonth uses it. Years 1970 to 9999 keep the minutes within 32 bits: 9999-12-31
  // 23:59 is 4223371679.
  if (out.year < 1970 || out.month < 1 || out.month > 12 || out.day < 1) return false;
  if (out.day > DaysInMonth(out.year, out.month)) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
  out.minuteOfDay = static_cast<uint32_t>(hour * 60 + minute);
  const int second = Digits(time, 6, 2);
  // Clamping turns -1 into 0 and a leap second 60 into 59, so the seconds never make a line bad.
  out.second = static_cast<uint32_t>(std::clamp(second, 0, 59));
  return true;
}

// firstMinute starts at the largest value and lastMinute at 0, so the first stamp sets both; lines
// may come out of order.
void NoteMinutes(uint32_t stamp, uint32_t& firstMinute, uint32_t& lastMinute) {
  firstMinute = std::min(firstMinute, stamp);
  lastMinute = std::max(lastMinute, stamp);
}

bool HasValue(std::string_view value) { return !value.empty() && value != "-"; }

HttpErrDay& DayOf(HttpErrStats& stats, HttpErrDayCache& cache, uint32_t date) {
  // The cache starts at -1, which no date equals. For a new date Find returns the size of days,
  // the very index push_back then fills.
  if (cache.date != static_cast<int64_t>(date)) {
    const size_t index = stats.dayPositions.Find(stats.days, date);
    if (index == stats.days.size()) stats.days.push_back({date, std::vector<uint32_t>(kHttpErrDayCounts, 0)});
    cache.date = date;
    cache.index = index;
  }
  return stats.days[cache.index];
}

}  // namespace

HttpErrCategory HttpErrReasonCategory(std::string_view reason) {
  for (const ReasonRow& row : kReasonRows) {
    if (EqualsIgnoringAsciiCase(reason, row.reason)) return row.category;
  }
  return kHttpErrOther;
}

void MapHttpErrFields(std::string_view line, HttpErrColumns& columns) {
  if (line.size() < 9) return;
  std::string_view names = line.substr(8);
  constexpr std::string_view kNames[] = {"date"sv,      "time"sv,     "c-ip"sv,       "cs-uri"sv,
                                         "sc-status"sv, "s-reason"sv, "s-queuename"sv};
  // Positions count unknown names too: "date time c-ip s-reason" gives 0, 1, 2 and 3 and leaves
  // URL, status and queue at -1. A repeated name keeps its last position.
  int32_t found[std::size(kNames)] = {-1, -1, -1, -1, -1, -1, -1};

  constexpr std::string_view kSeparators = " \t\r";
  int32_t index = 0;
  size_t start = names.find_first_not_of(kSeparators);
  while (start != std::string_view::npos) {
    size_t end = names.find_first_of(kSeparators, start);
    std::string_view token =
        names.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    for (size_t k = 0; k < std::size(kNames); ++k) {
      if (EqualsIgnoringAsciiCase(token, kNames[k])) found[k] = index;
    }
    ++index;
    start = end == std::string_view::npos ? end : names.find_first_not_of(kSeparators, end);
  }

  // Without the three needed names the old columns stay whole; otherwise a missing optional name
  // replaces its default with -1.
  if (found[0] < 0 || found[1] < 0 || found[5] < 0) return;
  columns.date = found[0];
  columns.time = found[1];
  columns.clientIp = found[2];
  columns.uri = found[3];
  columns.status = found[4];
  columns.reason = found[5];
  columns.queue = found[6];
  columns.fromDirective = 1;
}

void ParseHttpErrLine(std::string_view line, HttpErrColumns& columns, HttpErrStats& stats,
                      HttpErrDayCache& dayCache, const TimeWindow& window) {
  if (line.empty()) return;
  if (line[0] == '#') {
    if (line.starts_with("#Fields:")) MapHttpErrFields(line, columns);
    return;
  }

  std::string_view tokens[kMaxTokens];
  size_t count = 0;
  size_t start = 0;
  // Each blank ends a token, so two in a row give an empty one. Tokens after the 32nd are dropped
  // and read as missing through value.
  while (count < kMaxTokens) {
    size_t blank = line.find(' ', start);
    if (blank == std::string_view::npos) {
      tokens[count++] = line.substr(start);
      break;
    }
    tokens[count++] = line.substr(start, blank - start);
    start = blank + 1;
  }
  auto value = [&](int32_t index) {
    return index < 0 || static_cast<size_t>(index) >= count ? std::string_view() : tokens[index];
  };

  int32_t statusIndex = columns.status;
  int32_t reasonIndex = columns.reason;
  int32_t queueIndex = columns.queue;
  // Here the indexes run from 0 to 13 with the queue last; working on copies leaves columns
  // unchanged for the next line.
  if (columns.fromDirective == 0 && count == 14) {  // the layout with a streamid column
    statusIndex = 10;
    reasonIndex = 12;
    queueIndex = 13;
  }
  std::string_view reason = value(reasonIndex);

  LineTime at;
  // A lone hyphen passes as a reason and lands in the category other. Bad lines are counted before
  // the window is looked at.
  if (!ReadLineTime(value(columns.date), value(columns.time), at) || reason.empty()) {
    ++stats.lines;
    ++stats.badLines;
    return;
  }

  // For 1970-01-02 00:01 this is 1 * 1440 + 1 = 1441.
  const int64_t minute = DaysFromCivil(at.year, at.month, at.day) * 1440 + at.minuteOfDay;
  // The log keeps whole seconds; a line is in the window by its second.
  const int64_t second = minute * 60 + at.second;
  if (second < window.since || second > window.until) {
    ++stats.outsideWindow;
    return;
  }
  ++stats.lines;
  const uint32_t stamp = static_cast<uint32_t>(minute);
  const uint32_t date = static_cast<uint32_t>(at.year * 10000 + at.month * 100 + at.day);
  const HttpErrCategory category = HttpErrReasonCategory(reason);
  ++stats.byCategory[category];

  // What the tables keep holds no card number or secret in clear.
  char keyBuffer[kTextBuffer];
  // One buffer serves reason, queue and client in turn, so each key goes to its table before the
  // next call may overwrite it.
  const std::string_view reasonKey = MaskCardDigits(reason, keyBuffer);
  HttpErrReasonStats& reasonStats = stats.reasons.FindOrAdd(HashBytes(reasonKey), reasonKey);
  ++reasonStats.count;
  NoteMinutes(stamp, reasonStats.firstMinute, reasonStats.lastMinute);
  std::string_view status = value(statusIndex);
  // Only 100 to 999 is taken; anything else keeps the earlier status, and the latest valid one
  // wins.
  if (status.size() == 3 && status[0] >= '1' && status[0] <= '9' && IsDigit(status[1]) &&
      IsDigit(status[2])) {
    reasonStats.status = static_cast<uint16_t>(Digits(status, 0, 3));
  }

  std::string_view queue = value(queueIndex);
  if (HasValue(queue)) {
    queue = MaskCardDigits(queue, keyBuffer);
    HttpErrQueueStats& queueStats = stats.queues.FindOrAdd(HashBytes(queue), queue);
    ++queueStats.byCategory[category];
    NoteMinutes(stamp, queueStats.firstMinute, queueStats.lastMinute);
  }

  if (category == kHttpErrParse) {
    std::string_view client = value(columns.clientIp);
    if (HasValue(client)) {
      client = MaskCardDigits(client, keyBuffer);
      ++stats.parseClients.FindOrAdd(HashBytes(client), client);
    }
    std::string_view uri = value(columns.uri);
    if (HasValue(uri)) {
      // Masked whole, then cut: a cut value could no longer be told a secret.
      const std::string masked = MaskUrl(uri);
      // The key points into masked, which has to live until the count is made.
      const std::string_view key = std::string_view(masked).substr(0, kUrlKeyBytes);
      ++stats.parseUrls.FindOrAdd(HashBytes(key), key);
    }
  }

  // A parse line at 01:01 adds to 61 * 7 + 3 = 430; the highest index, 1439 * 7 + 6 = 10079, is
  // the last of the 10080 counts.
  ++DayOf(stats, dayCache, date).counts[at.minuteOfDay * kHttpErrCategoryCount + category];
}

}  // namespace tarv
