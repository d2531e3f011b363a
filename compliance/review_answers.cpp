/*
 * Answers queries about daily reviews as JSON without changing them. ReviewJson hands out one
 * stored review as its file holds it, while ReviewsJson reduces each recent review to counts and
 * its sign-off state. RetentionStatus goes at the head of that list and is worked out anew on each
 * call, from the file times in the cluster's store and the keepDays option.
 */
#include <mutex>

#include "agent/store.h"
#include "cluster/cluster.h"
#include "cluster/cluster_state.h"
#include "compliance/reviews.h"
#include "core/files.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "platform/clock.h"

namespace tarv {
namespace {

constexpr int kStoreDepth = 2;

}  // namespace

RetentionInfo RetentionStatus() {
  RetentionInfo info;
  const int64_t now = platform::NowUnix();
  int64_t oldest = 0;
  for (const net::StoredSummary& summary : net::ListStore(net::ClusterFolder(), kStoreDepth)) {
    if (!summary.error.empty()) continue;
    const int64_t written = FileModifiedUnix(summary.path);
    // Zero serves as "no time" on both sides: a file without a time is passed over, and the first
    // real time replaces the initial zero.
    if (written != 0 && (oldest == 0 || written < oldest)) oldest = written;
  }
  // The day of the oldest file counts too: one written 10 days and 3 hours ago gives 11. With no
  // usable summary, the default stays.
  if (oldest != 0) info.daysAvailable = static_cast<int32_t>((now - oldest) / 86400 + 1);
  {
    // The lock covers only the copy of the option; the store was listed before it, so slow disk
    // work does not hold up others.
    std::lock_guard<std::mutex> hold(net::ClusterLock());
    info.keepDays = net::Cluster().options.keepDays;
  }
  info.immediateOk = info.daysAvailable >= info.immediateRequiredDays;
  info.keepOk = info.keepDays >= info.keepRequiredDays;
  return info;
}

// A review that does not load gets an object naming the day, the site and the error. The file is
// then read a second time for its raw text, and "{}" covers its being gone or empty by then.
std::string ReviewJson(const std::string& day, const std::string& site) {
  Review review;
  if (!LoadReview(day, site, review)) {
    JsonWriter writer;
    writer.BeginObject(false);
    writer.KeyString("day", day);
    writer.KeyString("site", site);
    writer.KeyString("error", "noSuchReview");
    writer.EndObject();
    return writer.TakeText();
  }
  std::string text;
  if (!ReadWholeFile(ReviewPath(day, site), text) || text.empty()) return "{}";
  return text;
}

std::string ReviewsJson(int days) {
  const int64_t now = platform::NowUnix();
  const RetentionInfo retention = RetentionStatus();
  JsonWriter writer;
  writer.BeginObject(false);
  writer.KeyString("folder", ReviewsFolder());
  writer.Key("retention").BeginObject(true);
  writer.Key("daysAvailable").Int64(retention.daysAvailable);
  writer.Key("immediateRequiredDays").Int64(retention.immediateRequiredDays);
  writer.KeyBool("immediateOk", retention.immediateOk);
  writer.Key("keepDays").Int64(retention.keepDays);
  writer.Key("keepRequiredDays").Int64(retention.keepRequiredDays);
  writer.KeyBool("keepOk", retention.keepOk);
  writer.EndObject();
  writer.Key("reviews").BeginArray(false);
  // Starts at yesterday: 7 lists the seven days before today, newest first, and zero or less lists
  // none. Days without a review are skipped, and only reviews with an empty site are looked up.
  for (int i = 1; i <= days; ++i) {
    Review review;
    if (!LoadReview(FormatDay(now - int64_t{i} * 86400), "", review)) continue;
    uint64_t open = 0;
    for (const ReviewFinding& finding : review.findings) open += finding.status == "open" ? 1 : 0;
    writer.BeginObject(true);
    writer.KeyString("day", review.day);
    writer.Key("requests").UInt64(review.requests);
    if (review.wholeFileSummaries != 0) writer.Key("wholeFileSummaries").UInt64(review.wholeFileSummaries);
    writer.Key("findings").UInt64(review.findings.size());
    writer.Key("open").UInt64(open);
    writer.KeyBool("signedOff", !review.signOffs.empty());
    // SignOffReview appends, so the last entry is the latest sign-off.
    if (!review.signOffs.empty()) writer.KeyString("signedOffBy", review.signOffs.back().who);
    if (ChangedAfterSignOff(review)) writer.KeyBool("changedAfterSignOff", true);
    if (!review.error.empty()) writer.KeyString("error", review.error);
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return writer.TakeText();
}

}  // namespace tarv
