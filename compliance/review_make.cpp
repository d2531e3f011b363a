#include <algorithm>
#include <cstdio>

#include "agent/store.h"
#include "cluster/cluster.h"
#include "compliance/review_day_changes.h"
#include "compliance/reviews.h"
#include "core/json.h"
#include "core/json_fields.h"
#include "core/text.h"
#include "platform/clock.h"
#include "report/report_lookup.h"
#include "report/service/report_service.h"

namespace tarv {
namespace {

constexpr int kStoreDepth = 2;

// The folders of the cluster store that hold readable summaries (of the site
// when one is given), each once, in listing order.
std::vector<std::string> ReviewSources(const std::string& site) {
  std::vector<std::string> folders = net::StoreSummariesOfSite(site, "");
  if (!folders.empty()) return folders;
  const std::string store = net::ClusterFolder();
  if (store.empty()) return folders;
  for (const net::StoredSummary& summary : net::ListStore(store, kStoreDepth)) {
    if (!summary.error.empty()) continue;
    if (!site.empty() && !EqualsIgnoringAsciiCase(summary.site, site)) continue;
    const size_t slash = summary.path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : summary.path.substr(0, slash);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  return folders;
}

ReviewFinding FindingOf(const JsonValue& advice) {
  ReviewFinding finding;
  finding.code = JsonValue::StringOr(advice.Find("code"));
  finding.severity = JsonValue::StringOr(advice.Find("severity"));
  finding.chapter = JsonValue::StringOr(advice.Find("chapter"));
  if (const JsonValue* values = advice.Find("values")) finding.values = JsonToText(*values);
  if (const JsonValue* pci = advice.Find("pci")) {
    finding.pciV4 = JsonValue::StringOr(pci->Find("v4"));
    finding.pciV321 = JsonValue::StringOr(pci->Find("v321"));
  }
  finding.wholeFile = IsTrueMember(advice, "wholeFile");
  return finding;
}

// Saves a review that records why it is empty, so that the day has one.
bool SaveFailure(Review& out, std::string why, std::string& error) {
  out.error = std::move(why);
  std::string ignored;
  SaveReview(out, ignored);
  error = out.error;
  return false;
}

// MakeReview with the reviews lock held.
bool MakeLockedReview(const std::string& day, const std::string& site, Review& out, std::string& error) {
  int64_t dayStart = 0;
  if (!ReadReviewDay(day, dayStart)) {
    error = "a day looks like 2026-09-17";
    return false;
  }
  Review old;
  const bool hadOld = LoadReview(day, site, old);
  out = Review();
  out.day = day;
  out.site = site;
  out.madeAt = platform::NowUnix();
  if (hadOld) out.signOffs = old.signOffs;

  const std::vector<std::string> folders = ReviewSources(site);
  if (folders.empty()) {
    return SaveFailure(out,
                       site.empty() ? "this server has no summaries yet"
                                    : "this server does not collect a site called " + site,
                       error);
  }
  ReportRequest request;
  request.paths = folders;
  request.from = dayStart;
  request.to = dayStart + 86399;
  AnalysisJob job{ScanOptions()};
  ReportResult result;
  MakeReportFromPaths(job, result, request);
  if (result.code != 0) {
    return SaveFailure(out, result.error.empty() ? "the logs of that day could not be read" : result.error,
                       error);
  }
  // The service hands back the document it parsed when it made the report.
  const JsonValue& report = *result.report;
  if (!report.IsObject()) return SaveReview(out, error);
  if (const JsonValue* summary = report.Find("summary")) {
    const JsonValue* requests = summary->Find("requests");
    if (requests != nullptr && requests->kind == JsonKind::Number) out.requests = UInt64Field(requests);
  }
  if (const JsonValue* lines = FindReportAnalysis(report, "inventory", "lines")) {
    out.wholeFileSummaries = UInt64Field(lines->Find("wholeFileSummaries"));
  }
  if (const JsonValue* advice = report.Find("advice"); advice != nullptr && advice->kind == JsonKind::Array) {
    for (const JsonValue& item : advice->items) {
      ReviewFinding finding = FindingOf(item);
      if (hadOld) {
        // Statuses and histories follow a finding's code into the new review.
        for (const ReviewFinding& before : old.findings) {
          if (before.code != finding.code) continue;
          finding.status = before.status;
          finding.history = before.history;
          break;
        }
      }
      out.findings.push_back(std::move(finding));
    }
  }
  return SaveReview(out, error);
}

}  // namespace

bool MakeReview(const std::string& day, const std::string& site, Review& out, std::string& error) {
  platform::FileLock hold;
  return LockReviews(hold, error) && MakeLockedReview(day, site, out, error);
}

void DailyReviewJob() {
  const int64_t yesterday = platform::NowUnix() - 86400;
  const std::string day = FormatDay(yesterday);
  Review review;
  std::string error;
  // Another server on the same folder may be making it right now: whoever
  // comes second finds it made.
  platform::FileLock hold;
  if (!LockReviews(hold, error)) {
    std::fprintf(stderr, "Tarv: the daily review of %s could not be made: %s\n", day.c_str(), error.c_str());
    return;
  }
  // Made once, and again when the store holds more of that day's requests
  // than the review counted (lines read or pushed late); made again, it keeps
  // its statuses. Fewer (summaries pruned or lost) never undo a review made
  // of more. A count the review cannot match (lines a review does not count)
  // is not remade every round: the count it was last made from is kept.
  static std::string lastDay;
  static uint64_t lastHeld = 0;
  const bool made = LoadReview(day, "", review);
  const uint64_t held = DayRequestsInStore(yesterday - yesterday % 86400);
  if (made && (held <= review.requests || (lastDay == day && lastHeld == held))) return;
  lastDay = day;
  lastHeld = held;
  if (MakeLockedReview(day, "", review, error)) {
    std::fprintf(stderr, "Tarv: daily review of %s written, %d finding(s)\n", day.c_str(),
                 static_cast<int>(review.findings.size()));
  } else if (!error.empty() && error.find("no summaries") == std::string::npos) {
    std::fprintf(stderr, "Tarv: the daily review of %s could not be made: %s\n", day.c_str(), error.c_str());
  }
}

}  // namespace tarv
