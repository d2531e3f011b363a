/*
 * Converts a day's server context to JSON and back, and finds the stored day files for reading.
 * WriteContextJson and ParseContextJson mirror each other by member names written out in both, so
 * a name changed on one side must change on the other. The parser fills a separate context and
 * hands it over when done, so a refused document does not disturb the caller's. The file functions
 * share one name pattern, "context-YYYYMMDD.json", which StoredContextJson also takes apart again
 * to list the days.
 */
#include "context/context_document.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "context/context_files.h"
#include "context/events.h"
#include "core/files.h"
#include "core/json.h"
#include "core/json_fields.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "net/server_certificate.h"
#include "platform/files/files.h"

namespace tarv::net {
namespace {

void WriteMinutes(JsonWriter& w, std::string_view key, const std::vector<int32_t>& minutes) {
  w.Key(key).BeginArray(true);
  // A value's position is its minute of the day, so nothing may be left out: a skipped value would
  // shift those after it to earlier minutes.
  for (int32_t value : minutes) w.Int64(value);
  w.EndArray();
}

void WriteTexts(JsonWriter& w, std::string_view key, const std::vector<std::string>& texts) {
  w.Key(key).BeginArray(true);
  for (const std::string& text : texts) w.String(text);
  w.EndArray();
}

void WriteEvents(JsonWriter& w, const std::vector<ContextEvent>& events) {
  w.Key("events").BeginArray(false);
  for (const ContextEvent& e : events) {
    w.BeginObject(true);
    w.Key("time").Int64(e.time);
    // Repeats the time in readable form. The parser takes "time" and ignores "at", so the two
    // cannot disagree after a round trip.
    w.KeyString("at", FormatUtcTime(e.time));
    w.KeyString("kind", e.kind).KeyString("appPool", e.appPool);
    w.Key("eventId").UInt64(e.eventId);
    w.Key("record").UInt64(e.record);
    w.KeyString("source", e.source).KeyString("detail", e.detail);
    w.EndObject();
  }
  w.EndArray();
}

void WriteDeploys(JsonWriter& w, const std::vector<ContextDeploy>& deploys) {
  w.Key("deploys").BeginArray(false);
  for (const ContextDeploy& d : deploys) {
    w.BeginObject(true);
    w.Key("time").Int64(d.time);
    w.KeyString("at", FormatUtcTime(d.time));
    w.KeyString("site", d.site);
    w.Key("count").UInt64(d.count);
    WriteTexts(w, "files", d.files);
    w.EndObject();
  }
  w.EndArray();
}

void WriteCertificates(JsonWriter& w, const std::vector<ContextCertificate>& certificates) {
  w.Key("certificates").BeginArray(false);
  for (const ContextCertificate& c : certificates) {
    w.BeginObject(true);
    w.KeyString("binding", c.binding);
    WriteTexts(w, "sites", c.sites);
    w.KeyString("thumbprint", c.thumbprint).KeyString("subject", c.subject);
    w.Key("notAfter").Int64(c.notAfter);
    // Zero means that the expiry is not known. The number is written even then, but the readable
    // date is left out, as it would show the start of 1970.
    if (c.notAfter != 0) w.KeyString("expires", FormatUtcTime(c.notAfter));
    if (!c.error.empty()) w.KeyString("error", c.error);
    w.EndObject();
  }
  w.EndArray();
}

void ReadMinutes(const JsonValue* array, std::vector<int32_t>& minutes) {
  // Filling the whole day with -1 first gives the series its full length whatever follows: a
  // missing array leaves all of it at -1, and an array of three values leaves the rest at -1.
  minutes.assign(kMinutesPerDay, -1);
  if (array == nullptr || array->kind != JsonKind::Array) return;
  // Values beyond the last minute of the day are ignored.
  const size_t n = std::min(array->items.size(), kMinutesPerDay);
  for (size_t i = 0; i < n; ++i) {
    const JsonValue& item = array->items[i];
    // An element that is not a number becomes -1 in its own place, so the later values keep their
    // minutes.
    minutes[i] = item.kind == JsonKind::Number ? Int32Field(&item) : -1;
  }
}

std::vector<std::string> ReadTexts(const JsonValue* array) {
  std::vector<std::string> texts;
  if (array == nullptr || array->kind != JsonKind::Array) return texts;
  // An element that is not a string still adds an entry, so the list is as long as the array.
  for (const JsonValue& item : array->items) texts.push_back(JsonValue::StringOr(&item));
  return texts;
}

// The elements of an array member, each handed to `read`; nothing when the
// member is missing or not an array.
template <typename Record, typename Read>
void ReadRecords(const JsonValue& root, std::string_view key, std::vector<Record>& out, Read read) {
  // Clearing comes before the checks, so a missing member gives an empty list rather than
  // leftovers.
  out.clear();
  const JsonValue* array = root.Find(key);
  if (array == nullptr || array->kind != JsonKind::Array) return;
  out.reserve(array->items.size());
  for (const JsonValue& item : array->items) {
    // A fresh record for each element keeps fields missing in one from taking the values of the
    // one before.
    Record record;
    read(item, record);
    out.push_back(std::move(record));
  }
}

}  // namespace

std::string WriteContextJson(const std::string& machine, const ServerContext& context) {
  JsonWriter w;
  w.BeginObject(false);
  // ParseContextJson refuses a document without exactly this kind, so the two texts must stay the
  // same. The version below is written but not looked at when parsing.
  w.KeyString("kind", "tarvContext");
  w.Key("version").Int64(1);
  w.KeyString("machine", machine).KeyString("day", context.day);
  w.Key("updated").Int64(context.updated);
  WriteEvents(w, context.events);
  WriteDeploys(w, context.deploys);
  WriteCertificates(w, context.certificates);
  w.Key("disks").BeginArray(false);
  for (const ContextDisk& disk : context.disks) {
    w.BeginObject(true);
    w.KeyString("path", disk.path);
    w.Key("freeBytes").UInt64(disk.freeBytes);
    w.Key("totalBytes").UInt64(disk.totalBytes);
    w.EndObject();
  }
  w.EndArray();
  w.Key("sites").BeginArray(false);
  for (const ContextSite& site : context.sites) {
    w.BeginObject(true).KeyString("name", site.name).KeyString("appPool", site.appPool).EndObject();
  }
  w.EndArray();
  // The three server-wide series sit together in one object, while the series of a pool are
  // written inside that pool's own object below.
  w.Key("minutes").BeginObject(false);
  WriteMinutes(w, "cpuPermille", context.cpuPermille);
  WriteMinutes(w, "queue", context.queue);
  WriteMinutes(w, "rejected", context.rejected);
  w.EndObject();
  w.Key("pools").BeginArray(false);
  for (const PoolSeries& pool : context.pools) {
    w.BeginObject(false);
    // The pool's `day` is not written; the parser restores it from the day of the document.
    w.KeyString("name", pool.name);
    WriteMinutes(w, "cpuPermille", pool.cpuPermille);
    WriteMinutes(w, "memoryMb", pool.memoryMb);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.TakeText();
}

bool ParseContextJson(const std::string& text, ServerContext& context, std::string& machine,
                      ContextParts parts) {
  JsonValue root;
  std::string error;
  // The checks up to the day's presence come before anything is stored, so on false both `context`
  // and `machine` are as the caller passed them.
  if (!ParseJson(text, root, error, false)) return false;
  const JsonValue* kind = root.Find("kind");
  if (kind == nullptr || kind->kind != JsonKind::String || kind->text != "tarvContext") return false;
  if (root.Find("day") == nullptr) return false;

  ServerContext parsed;
  machine = JsonValue::StringOr(root.Find("machine"));
  parsed.day = JsonValue::StringOr(root.Find("day"));
  parsed.updated = Int64Field(root.Find("updated"));
  ReadRecords(root, "events", parsed.events, [](const JsonValue& item, ContextEvent& e) {
    e.time = Int64Field(item.Find("time"));
    e.kind = JsonValue::StringOr(item.Find("kind"));
    // Event texts reach alert texts, webhooks and datagrams: one line, and
    // short, whatever an agent sent.
    e.appPool = EventDetailText(JsonValue::StringOr(item.Find("appPool")));
    e.eventId = UInt32Field(item.Find("eventId"));
    e.record = UInt64Field(item.Find("record"));
    e.source = JsonValue::StringOr(item.Find("source"));
    e.detail = EventDetailText(JsonValue::StringOr(item.Find("detail")));
  });
  ReadRecords(root, "deploys", parsed.deploys, [](const JsonValue& item, ContextDeploy& d) {
    d.time = Int64Field(item.Find("time"));
    d.site = JsonValue::StringOr(item.Find("site"));
    d.count = UInt32Field(item.Find("count"));
    d.files = ReadTexts(item.Find("files"));
  });
  ReadRecords(root, "certificates", parsed.certificates, [](const JsonValue& item, ContextCertificate& c) {
    c.binding = JsonValue::StringOr(item.Find("binding"));
    c.sites = ReadTexts(item.Find("sites"));
    c.thumbprint = JsonValue::StringOr(item.Find("thumbprint"));
    c.subject = JsonValue::StringOr(item.Find("subject"));
    c.notAfter = Int64Field(item.Find("notAfter"));
    c.error = JsonValue::StringOr(item.Find("error"));
  });
  ReadRecords(root, "disks", parsed.disks, [](const JsonValue& item, ContextDisk& d) {
    d.path = JsonValue::StringOr(item.Find("path"));
    d.freeBytes = UInt64Field(item.Find("freeBytes"));
    d.totalBytes = UInt64Field(item.Find("totalBytes"));
  });
  ReadRecords(root, "sites", parsed.sites, [](const JsonValue& item, ContextSite& s) {
    s.name = JsonValue::StringOr(item.Find("name"));
    s.appPool = JsonValue::StringOr(item.Find("appPool"));
  });
  // Stops before the minute and pool series, which hold one value per minute of the day and make
  // up much of a document. The caller's context is replaced as a whole, so series it held before
  // are gone too.
  if (parts == ContextParts::WithoutSeries) {
    context = std::move(parsed);
    return true;
  }
  // Without this object the three series stay as a new ServerContext has them; with it each one
  // gets the full length of a day, even if its array is missing.
  if (const JsonValue* minutes = root.Find("minutes"); minutes != nullptr && minutes->IsObject()) {
    ReadMinutes(minutes->Find("cpuPermille"), parsed.cpuPermille);
    ReadMinutes(minutes->Find("queue"), parsed.queue);
    ReadMinutes(minutes->Find("rejected"), parsed.rejected);
  }
  // The lambda reads `parsed.day` while the list of pools in the same object is being filled. That
  // works because the day was set earlier and is not touched by the reading.
  ReadRecords(root, "pools", parsed.pools, [&parsed](const JsonValue& item, PoolSeries& p) {
    p.name = JsonValue::StringOr(item.Find("name"));
    p.day = parsed.day;
    ReadMinutes(item.Find("cpuPermille"), p.cpuPermille);
    ReadMinutes(item.Find("memoryMb"), p.memoryMb);
  });
  context = std::move(parsed);
  return true;
}

std::string ContextFilePath(const std::string& folder, const std::string& day) {
  // Only the hyphens are taken out: YYYY-MM-DD becomes YYYYMMDD. Everything else goes into the
  // path as it is, so a day that comes from outside must pass IsContextDayText first, as in
  // StoredContextJson.
  std::string digits;
  for (char c : day) {
    if (c != '-') digits += c;
  }
  return folder + "/context-" + digits + ".json";
}

bool IsContextDayText(std::string_view day) {
  // Tests length and characters, not the calendar. As digits and hyphens are the only characters
  // let through, the day cannot bring a slash or a dot into a file path.
  if (day.size() != 10) return false;
  return std::all_of(day.begin(), day.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
}

bool IsContextFileName(std::string_view name) {
  // Thirteen is the length of prefix and ending together, so the two cannot overlap, and the
  // subtraction cannot wrap on a short name. What stands between them is not checked here.
  return name.size() >= 13 && name.substr(0, 8) == "context-" && name.substr(name.size() - 5) == ".json";
}

std::string AgentContextFolder(const std::string& agentStore) { return agentStore + "/_context"; }

std::string StoredContextJson(const std::string& agentStore, const std::string& day) {
  const std::string folder = AgentContextFolder(agentStore);
  // With a day the result is that day's file; with an empty day it is a list of the stored days.
  // An ill-formed day, an unreadable file and one over the size limit all give an empty text.
  if (!day.empty()) {
    if (!IsContextDayText(day)) return {};
    std::string bytes;
    // The extra byte makes an oversized file show itself by its length; without it such a file
    // would look complete but be cut off.
    if (!ReadWholeFile(ContextFilePath(folder, day), bytes, kMaxContextFileBytes + 1) ||
        bytes.size() > kMaxContextFileBytes) {
      return {};
    }
    // The bytes go back as stored, without being parsed, so the caller may receive text that
    // ParseContextJson would refuse.
    return bytes;
  }
  std::vector<platform::DirEntry> entries;
  platform::ListDirectory(folder, entries);
  std::vector<std::string> names;
  for (const platform::DirEntry& entry : entries) {
    if (!entry.info.isDirectory && IsContextFileName(entry.name)) names.push_back(entry.name);
  }
  // The names kept below have the same length and differ in their day digits, so sorting them as
  // text puts the days in calendar order.
  std::sort(names.begin(), names.end());
  JsonWriter w;
  w.BeginObject(false);
  w.Key("days").BeginArray(false);
  for (const std::string& name : names) {
    // A full name has 8 + 8 + 5 = 21 characters: prefix, day digits, ending. IsContextFileName
    // also accepts others, such as "context-1.json", which must be skipped because the next step
    // cuts at fixed positions.
    if (name.size() != 21) continue;
    // The year starts at position 8, the month at 12 and the day at 14, which puts back the
    // hyphens that ContextFilePath took out.
    const std::string dayText = name.substr(8, 4) + "-" + name.substr(12, 2) + "-" + name.substr(14, 2);
    w.BeginObject(true).KeyString("day", dayText);
    w.Key("modified").Int64(FileModifiedUnix(folder + "/" + name));
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.TakeText();
}

}  // namespace tarv::net
