/*
 * Keeps daily reviews as JSON files, one per day and site, and turns them into Review objects and
 * back. SaveReview and LoadReview both get the file from ReviewPath and hand findings and events
 * to paired writers and readers, so a member added on one side needs its match on the other.
 * Members left out because they are empty or zero come back as the defaults. Neither takes the
 * lock: a caller that changes a review calls LockReviews first, then loads, changes and saves.
 */
#include <cstdio>
#include <optional>

#include "compliance/reviews.h"
#include "config/registry.h"
#include "core/civil.h"
#include "core/files.h"
#include "core/json.h"
#include "core/json_fields.h"
#include "core/text.h"
#include "platform/env.h"
#include "report/report_lookup.h"

namespace tarv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "%d-%d-%dT%d:%d:%dZ" as the UTC time of that calendar moment; 0 otherwise.
int64_t ReadEventTime(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0;
  // All seven conversions must succeed, so a text cut off before its zone letter is refused. An
  // empty text gives 0 too, which LoadReview relies on for a time that is missing.
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c", &year, &month, &day, &hour, &minute, &second, &zone) !=
          7 ||
      zone != 'Z') {
    return 0;
  }
  // Out-of-range fields cannot come from the writer; they are refused rather
  // than run on into other days.
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60) {
    return 0;
  }
  // 1970-01-02T00:01:05Z gives 1 * 86400 + 0 + 60 + 5 = 86465. A leap second, 23:59:60, becomes
  // 00:00:00 of the next day.
  return DaysFromCivil(year, static_cast<uint32_t>(month), static_cast<uint32_t>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

void WriteFinding(JsonWriter& writer, const ReviewFinding& finding) {
  writer.BeginObject(false);
  writer.KeyString("code", finding.code);
  writer.KeyString("severity", finding.severity);
  writer.KeyString("chapter", finding.chapter);
  writer.KeyString("status", finding.status);
  if (!finding.values.empty()) {
    JsonValue values;
    std::string error;
    // The text came from JsonToText or a file that parsed; anything else is
    // kept as a string rather than written as broken JSON.
    if (!ParseJson(finding.values, values, error, false)) values = JsonValue(finding.values);
    WriteJsonValue(writer.Key("values"), values);
  }
  if (!finding.pciV4.empty() || !finding.pciV321.empty()) {
    writer.Key("pci").BeginObject(true);
    if (!finding.pciV4.empty()) writer.KeyString("v4", finding.pciV4);
    if (!finding.pciV321.empty()) writer.KeyString("v321", finding.pciV321);
    writer.EndObject();
  }
  if (finding.wholeFile) writer.KeyBool("wholeFile", true);
  writer.Key("history");
  WriteReviewEvents(writer, finding.history);
  writer.EndObject();
}

// An item that is no object still gives a finding, empty and with status "open", so the list keeps
// its length.
ReviewFinding ReadFinding(const JsonValue& item) {
  ReviewFinding finding;
  if (!item.IsObject()) return finding;
  finding.code = JsonValue::StringOr(item.Find("code"));
  finding.severity = JsonValue::StringOr(item.Find("severity"));
  finding.chapter = JsonValue::StringOr(item.Find("chapter"));
  finding.status = JsonValue::StringOr(item.Find("status"));
  // StringOr has just overwritten the default, so a missing status must be set to "open" again.
  if (finding.status.empty()) finding.status = "open";
  if (const JsonValue* values = item.Find("values")) finding.values = JsonToText(*values);
  if (const JsonValue* pci = item.Find("pci")) {
    finding.pciV4 = JsonValue::StringOr(pci->Find("v4"));
    finding.pciV321 = JsonValue::StringOr(pci->Find("v321"));
  }
  finding.wholeFile = IsTrueMember(item, "wholeFile");
  finding.history = ReadReviewEvents(item.Find("history"));
  return finding;
}

}  // namespace

// Checks the shape only: 2026-99-99 passes. ReviewPath counts on it to keep slashes and dots out
// of the file name, since nothing but digits and hyphens gets through.
bool IsDayText(const std::string& day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (size_t i = 0; i < day.size(); ++i) {
    if (i != 4 && i != 7 && !IsDigit(day[i])) return false;
  }
  return true;
}

// `start` is set only on success; 2000-01-01 gives 10957 * 86400 = 946684800.
bool ReadReviewDay(const std::string& day, int64_t& start) {
  if (!IsDayText(day)) return false;
  // stoi cannot throw here, as IsDayText has proved these characters to be digits.
  const int year = std::stoi(day.substr(0, 4));
  const int month = std::stoi(day.substr(5, 2));
  const int dayOfMonth = std::stoi(day.substr(8, 2));
  if (year < 2000 || month < 1 || month > 12 || dayOfMonth < 1) return false;
  // A day past its month's end (2026-02-31) is no day: the calendar round
  // trip must give the same date back.
  const int64_t days = DaysFromCivil(year, static_cast<uint32_t>(month), static_cast<uint32_t>(dayOfMonth));
  // The date as one number, the form CivilFromDays returns. 2026-02-31 is 20260231 here but comes
  // back as 20260303, so it is refused.
  const uint32_t date = static_cast<uint32_t>(year * 10000 + month * 100 + dayOfMonth);
  if (CivilFromDays(days) != date) return false;
  start = days * 86400;
  return true;
}

std::string ReviewsFolder() {
  const std::optional<std::string> fromEnvironment = platform::GetEnv("TARV_REVIEWS");
  if (fromEnvironment && !fromEnvironment->empty()) return *fromEnvironment;
  return DataFolder("reviews");
}

std::string ReviewPath(const std::string& day, const std::string& site) {
  if (!IsDayText(day)) return {};
  const std::string folder = ReviewsFolder();
  if (folder.empty()) return {};
  std::string name = day;
  // The day alone names the review of all sites; a site follows after a hyphen, made fit for a
  // file name by SafeNamePart.
  if (!site.empty()) name += "-" + SafeNamePart(site);
  return folder + "/" + name + ".json";
}

// The time and the name are written for every event, the rest only when set. An event without a
// status is a sign-off, so that member must stay absent rather than be filled with a word.
void WriteReviewEvents(JsonWriter& writer, const std::vector<ReviewEvent>& events) {
  writer.BeginArray(false);
  for (const ReviewEvent& event : events) {
    writer.BeginObject(true);
    writer.KeyString("at", FormatUtcIso(event.at));
    if (!event.status.empty()) writer.KeyString("status", event.status);
    writer.KeyString("who", event.who);
    if (!event.account.empty()) writer.KeyString("account", event.account);
    if (!event.peer.empty()) writer.KeyString("peer", event.peer);
    if (!event.caller.empty()) writer.KeyString("caller", event.caller);
    if (!event.note.empty()) writer.KeyString("note", event.note);
    writer.EndObject();
  }
  writer.EndArray();
}

std::vector<ReviewEvent> ReadReviewEvents(const JsonValue* value) {
  std::vector<ReviewEvent> events;
  if (value == nullptr || value->kind != JsonKind::Array) return events;
  for (const JsonValue& item : value->items) {
    ReviewEvent event;
    if (item.IsObject()) {
      event.at = ReadEventTime(JsonValue::StringOr(item.Find("at")));
      event.status = JsonValue::StringOr(item.Find("status"));
      event.who = JsonValue::StringOr(item.Find("who"));
      event.account = JsonValue::StringOr(item.Find("account"));
      event.peer = JsonValue::StringOr(item.Find("peer"));
      event.caller = JsonValue::StringOr(item.Find("caller"));
      event.note = JsonValue::StringOr(item.Find("note"));
    }
    // An item that is no object is kept as an empty event, so the number of events stays the same.
    events.push_back(std::move(event));
  }
  return events;
}

bool LoadReview(const std::string& day, const std::string& site, Review& out) {
  // Cleared first, so that after a failed load the caller does not see what `out` held before.
  out = Review();
  const std::string path = ReviewPath(day, site);
  JsonValue root;
  if (!ReadJsonObjectFile(path, root)) return false;
  out.day = JsonValue::StringOr(root.Find("day"));
  out.site = JsonValue::StringOr(root.Find("site"));
  out.error = JsonValue::StringOr(root.Find("error"));
  out.madeAt = ReadEventTime(JsonValue::StringOr(root.Find("madeAt")));
  out.requests = UInt64Field(root.Find("requests"));
  out.wholeFileSummaries = UInt64Field(root.Find("wholeFileSummaries"));
  if (const JsonValue* findings = root.Find("findings");
      findings != nullptr && findings->kind == JsonKind::Array) {
    for (const JsonValue& item : findings->items) out.findings.push_back(ReadFinding(item));
  }
  out.signOffs = ReadReviewEvents(root.Find("signOffs"));
  out.store = JsonValue::StringOr(root.Find("store"));
  out.storeRequests = UInt64Field(root.Find("storeRequests"));
  out.figuresChangedAt = ReadEventTime(JsonValue::StringOr(root.Find("figuresChangedAt")));
  return true;
}

// Only the last sign-off counts, so signing again after a change clears this. With a sign-off at
// 1000, figures changed at 999 give false, at 1000 or 1001 true.
bool ChangedAfterSignOff(const Review& review) {
  // Made again within the second of a sign-off counts as after it: the
  // sign-off may not have seen the new figures.
  return !review.signOffs.empty() && review.figuresChangedAt != 0 &&
         review.figuresChangedAt >= review.signOffs.back().at;
}

// One lock file covers the reviews of all days and sites. The lock object belongs to the caller,
// so the lock lasts beyond this call.
bool LockReviews(platform::FileLock& lock, std::string& error) {
  const std::string folder = ReviewsFolder();
  if (folder.empty()) {
    error = "cannot find the reviews folder";
    return false;
  }
  // The lock file lies in this folder, so the folder has to exist before Acquire.
  if (!CreateDirectories(folder)) {
    error = "cannot create " + folder;
    return false;
  }
  std::string word;
  if (!lock.Acquire(folder + "/reviews.lock", 0600, &word)) {
    error = word == "timeout" ? platform::LockHolderSentence(folder + "/reviews.lock")
                              : "cannot lock " + folder + "/reviews.lock";
    return false;
  }
  return true;
}

bool SaveReview(const Review& review, std::string& error) {
  const std::string path = ReviewPath(review.day, review.site);
  if (path.empty()) {
    error = "cannot find the reviews folder";
    return false;
  }
  const std::string folder = ReviewsFolder();
  if (!CreateDirectories(folder)) {
    error = "cannot create " + folder;
    return false;
  }
  JsonWriter writer;
  writer.BeginObject(false);
  writer.KeyString("day", review.day);
  writer.KeyString("site", review.site);
  writer.KeyString("madeAt", FormatUtcIso(review.madeAt));
  writer.Key("requests").UInt64(review.requests);
  if (review.wholeFileSummaries != 0) writer.Key("wholeFileSummaries").UInt64(review.wholeFileSummaries);
  if (!review.error.empty()) writer.KeyString("error", review.error);
  // Derived from the sign-offs for whoever reads the file directly; LoadReview ignores it, as it
  // does changedAfterSignOff below.
  writer.KeyBool("signedOff", !review.signOffs.empty());
  // Without a store its count means nothing: DayRequestsInStore gives 0 then, the same as the
  // default of a review that lacks these members.
  if (!review.store.empty()) {
    writer.KeyString("store", review.store);
    writer.Key("storeRequests").UInt64(review.storeRequests);
  }
  if (review.figuresChangedAt != 0) writer.KeyString("figuresChangedAt", FormatUtcIso(review.figuresChangedAt));
  if (ChangedAfterSignOff(review)) writer.KeyBool("changedAfterSignOff", true);
  writer.Key("findings").BeginArray(false);
  for (const ReviewFinding& finding : review.findings) WriteFinding(writer, finding);
  writer.EndArray();
  writer.Key("signOffs");
  WriteReviewEvents(writer, review.signOffs);
  writer.EndObject();
  return WriteFileAtomic(path, writer.TakeText(), error);
}

}  // namespace tarv
