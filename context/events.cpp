/*
 * Turns event-log records about worker processes into ContextEvent entries and adds each to the
 * day it happened on. CollectEvents chooses the input: the file named by TARV_TEST_EVENTS, with
 * one XML event per line, or else the System and Application channels, whose lines are JSON
 * objects with the XML in an "xml" member. On both routes ParseEventXml decides what is kept, and
 * AddContextEvent drops repeats and marks the day changed. The channel route also applies the time
 * window. Input that cannot be read or parsed is passed over without an error.
 */
#include "context/events.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "context/event_xml.h"
#include "core/civil.h"
#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/stand_ins/event_log.h"

namespace tarv::net {
namespace {

// The queries look back 48 hours.
constexpr int64_t kEventWindowSeconds = 172800;
// An event file larger than this is damaged or crafted and counts as absent.
constexpr uint64_t kMaxEventFileBytes = 256ull << 20;
constexpr size_t kMaxDetailUnits = 300;

struct WasKind {
  uint32_t id;
  const char* kind;
};

// An id missing here makes ParseEventXml drop the WAS event, so a new id needs a row before it is
// recorded.
constexpr WasKind kWasKinds[] = {
    {5002, "rapidFail"},          {5009, "workerTerminated"}, {5010, "workerNotResponding"},
    {5011, "workerNotResponding"}, {5013, "workerNotResponding"}, {5074, "recycle"},
    {5076, "recycle"},            {5077, "recycle"},          {5078, "recycle"},
    {5079, "recycle"},            {5080, "recycle"},          {5117, "recycle"},
};

// Reads the number the text starts with and ignores what follows: "12ab" gives 12. Without a
// leading digit, or when the number does not fit, from_chars leaves the value at 0.
template <typename Number>
Number LeadingDigits(std::string_view text) {
  Number value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Digits only, else -1.
int64_t Digits(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops without an error at the first character that is no digit, so without the end
  // check "1a" would read as 1.
  return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

// "2026-03-07T12:34:56.1234567Z" as Unix seconds; 0 when it does not read as
// a time.
int64_t SystemTimeSeconds(std::string_view text) {
  // Nineteen characters reach to the end of the seconds; on a shorter text substr could throw. The
  // fraction and the zone after them are ignored.
  if (text.size() < 19) return 0;
  const int64_t year = Digits(text.substr(0, 4)), month = Digits(text.substr(5, 2)), day = Digits(text.substr(8, 2));
  const int64_t hour = Digits(text.substr(11, 2)), minute = Digits(text.substr(14, 2)),
                second = Digits(text.substr(17, 2));
  // A field out of its range would carry the event to another day, one in
  // the future among them.
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60) {
    return 0;
  }
  const int64_t days = DaysFromCivil(static_cast<int32_t>(year), static_cast<uint32_t>(month),
                                     static_cast<uint32_t>(day));
  // A day past its month's end runs into the next month, so the date is converted back and
  // compared: 2026-02-30 comes back as 20260302, not 20260230, and gives 0.
  if (CivilFromDays(days) != static_cast<uint32_t>(year * 10000 + month * 100 + day)) return 0;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The first of several items with the name wins. The pointer leads into `items` and is good only
// while that vector lives unchanged.
const std::string* FirstItem(const std::vector<std::pair<std::string, std::string>>& items, std::string_view name) {
  for (const auto& [itemName, value] : items) {
    if (EqualsIgnoringAsciiCase(itemName, name)) return &value;
  }
  return nullptr;
}

std::string WithoutLeadingBlanks(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// Whether the channel's query selects the event.
bool ChannelSelects(const std::string& channel, const ContextEvent& event, int64_t now) {
  // An event exactly 172800 seconds old is still selected.
  if (now - event.time > kEventWindowSeconds) return false;
  return channel == "System" ? event.source == "WAS" : event.source != "WAS";
}

template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    visit(text.substr(0, newline));
    // Needed before the step forward: npos + 1 wraps to 0, which would remove nothing and visit
    // the last line forever.
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
}

bool ReadEventFile(const std::string& path, std::string& bytes) {
  // ReadWholeFile cuts at its limit instead of failing, so one byte more is asked for: a file that
  // fills it is too large, while one of exactly 256 MiB passes.
  return ReadWholeFile(path, bytes, kMaxEventFileBytes + 1) && bytes.size() <= kMaxEventFileBytes;
}

}  // namespace

// Each CR, LF or tab becomes one blank, so CR LF leaves two. The text is cut as UTF-16 because the
// limit counts units, not UTF-8 bytes.
std::string EventDetailText(std::string_view text) {
  std::u16string units = ToUtf16(text);
  for (char16_t& unit : units) {
    if (unit == u'\r' || unit == u'\n' || unit == u'\t') unit = u' ';
  }
  if (units.size() > kMaxDetailUnits) units.resize(kMaxDetailUnits);
  return ToUtf8(units);
}

// Provider and event id together select the branch. The result is built in `parsed` and moved out
// at the end, so `event` is untouched whenever this returns false.
bool ParseEventXml(std::string_view xml, ContextEvent& event) {
  const size_t providerAt = xml.find("<Provider");
  if (xml.size() < 9 || providerAt == std::string_view::npos) return false;
  const std::string provider =
      XmlAttribute(xml.substr(providerAt, xml.find('>', providerAt) - providerAt), "Name");
  const uint32_t eventId = LeadingDigits<uint32_t>(XmlElementText(xml, "EventID"));
  int64_t time = 0;
  if (const size_t createdAt = xml.find("<TimeCreated"); createdAt != std::string_view::npos) {
    const std::string_view tag = xml.substr(createdAt, xml.find('>', createdAt) - createdAt);
    time = SystemTimeSeconds(XmlAttribute(tag, "SystemTime"));
  }
  const uint64_t record = LeadingDigits<uint64_t>(XmlElementText(xml, "EventRecordID"));
  // 0 stands for a missing or malformed time; without a time the event could not be assigned to a
  // day.
  if (time == 0) return false;
  const auto data = XmlDataItems(xml);

  ContextEvent parsed;
  parsed.time = time;
  parsed.eventId = eventId;
  parsed.record = record;
  if (provider == "Microsoft-Windows-WAS") {
    const auto kind = std::find_if(std::begin(kWasKinds), std::end(kWasKinds),
                                   [eventId](const WasKind& k) { return k.id == eventId; });
    if (kind == std::end(kWasKinds)) return false;
    parsed.source = "WAS";
    parsed.kind = kind->kind;
    // Both reach alert texts, webhooks and datagrams: one line, and short.
    if (const std::string* pool = FirstItem(data, "AppPoolID")) parsed.appPool = EventDetailText(*pool);
    const std::string* pid = FirstItem(data, "ProcessID");
    if (pid != nullptr && !pid->empty()) parsed.detail = EventDetailText("pid " + *pid);
  } else if (provider == "Application Error" && eventId == 1000) {
    // These items are taken by position: the first must be the worker's image name, the fourth is
    // reported as the module and the seventh as the exception. With four to six items the
    // exception part is left out.
    if (data.empty() || !EqualsIgnoringAsciiCase(data[0].second, "w3wp.exe")) return false;
    parsed.source = "Application Error";
    parsed.kind = "appError";
    std::string detail = "module ";
    if (data.size() >= 4) detail += data[3].second;
    if (data.size() >= 7) detail += ", exception " + data[6].second;
    parsed.detail = EventDetailText(detail);
  } else if (provider == ".NET Runtime" && eventId == 1026) {
    const std::string text = data.empty() ? std::string() : data[0].second;
    if (text.find("w3wp.exe") == std::string::npos) return false;
    parsed.source = ".NET Runtime";
    parsed.kind = "dotnetUnhandled";
    const size_t marker = text.find("Exception Info:");
    // 15 is the length of "Exception Info:", so the detail starts right behind the marker; without
    // the marker the whole text is used.
    const std::string_view part =
        marker == std::string::npos ? std::string_view(text) : std::string_view(text).substr(marker + 15);
    // Trimmed after EventDetailText, which has turned line breaks and tabs into blanks by then, so
    // a text that starts on the line after the marker loses those too.
    parsed.detail = WithoutLeadingBlanks(EventDetailText(part));
  } else {
    return false;
  }
  event = std::move(parsed);
  return true;
}

void AddContextEvent(const std::string& contextFolder, const ContextEvent& event, ChangedDays& changed) {
  const std::string day = FormatDay(event.time);
  std::vector<ContextEvent>& events = ContextForDay(contextFolder, day).events;
  // The day's events stay sorted by time, so a repeat is found among those
  // of its second and events read in time order are appended (the day cache
  // sorts a day read from its file).
  const auto byTime = [](const ContextEvent& a, const ContextEvent& b) { return a.time < b.time; };
  const auto [first, last] = std::equal_range(events.begin(), events.end(), event, byTime);
  for (auto held = first; held != last; ++held) {
    // The record number alone does not identify an event, so the source must match as well.
    if (held->record == event.record && held->source == event.source) return;
  }
  // Inserting at `last` keeps events of the same second in the order they arrived. A repeat has
  // returned before this, so its day is not marked changed.
  events.insert(last, event);
  MarkDayChanged(changed, day);
}

void QueryEventChannel(const std::string& channel, const std::string& contextFolder, ChangedDays& changed) {
  std::string bytes;
  if (!ReadEventFile(platform::EventLogFile(channel), bytes)) return;
  // Read once, so that every line is measured against the same window.
  const int64_t now = platform::NowUnix();
  ForEachLine(bytes, [&](std::string_view line) {
    JsonValue entry;
    std::string error;
    if (line.empty() || !ParseJson(line, entry, error, false)) return;
    const JsonValue* xml = entry.Find("xml");
    ContextEvent event;
    if (xml == nullptr || xml->kind != JsonKind::String || !ParseEventXml(xml->text, event)) return;
    if (ChannelSelects(channel, event, now)) AddContextEvent(contextFolder, event, changed);
  });
}

void CollectEvents(const std::string& contextFolder, ChangedDays& changed) {
  // When the variable is set, the channels are not queried, even if its file cannot be read.
  // Neither the window nor the channel's source filter applies here, so events of any age are
  // added.
  if (const auto file = platform::GetEnv("TARV_TEST_EVENTS"); file && !file->empty()) {
    std::string bytes;
    if (!ReadEventFile(*file, bytes)) return;
    ForEachLine(bytes, [&](std::string_view line) {
      ContextEvent event;
      if (ParseEventXml(line, event)) AddContextEvent(contextFolder, event, changed);
    });
    return;
  }
  QueryEventChannel("System", contextFolder, changed);
  QueryEventChannel("Application", contextFolder, changed);
}

}  // namespace tarv::net
