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
#include "platform/files/files.h"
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

// The store a review is made from, as a path that names it wherever the
// review is read.
std::string StoreNow() {
  const std::string store = net::ClusterFolder();
  return store.empty() ? store : platform::AbsolutePath(store);
}

bool SameFigures(const Review& a, const Review& b) {
  if (a.requests != b.requests || a.wholeFileSummaries != b.wholeFileSummaries || a.error != b.error ||
      a.findings.size() != b.findings.size()) {
    return false;
  }
  for (size_t i = 0; i < a.findings.size(); ++i) {
    const ReviewFinding& x = a.findings[i];
    const ReviewFinding& y = b.findings[i];
    if (x.code != y.code || x.severity != y.severity || x.values != y.values || x.wholeFile != y.wholeFile) {
      return false;
    }
  }
  return true;
}

// Saves a review made again: it says when its figures last changed, which a
// sign-off given before then did not see.
bool SaveMade(Review& out, const Review* old, std::string& error) {
  if (old != nullptr) out.figuresChangedAt = SameFigures(*old, out) ? old->figuresChangedAt : out.madeAt;
  return SaveReview(out, error);
}

// Saves a review that records why it is empty, so that the day has one.
bool SaveFailure(Review& out, std::string why, const Review* old, std::string& error) {
  out.error = std::move(why);
  std::string ignored;
  SaveMade(out, old, ignored);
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
  const Review* before = hadOld ? &old : nullptr;
  out = Review();
  out.day = day;
  out.site = site;
  out.madeAt = platform::NowUnix();
  out.store = StoreNow();
  out.storeRequests = DayRequestsInStore(dayStart);
  if (hadOld) out.signOffs = old.signOffs;

  const std::vector<std::string> folders = ReviewSources(site);
  if (folders.empty()) {
    return SaveFailure(out,
                       site.empty() ? "this server has no summaries yet"
                                    : "this server does not collect a site called " + site,
                       before, error);
  }
  ReportRequest request;
  request.paths = folders;
  request.from = dayStart;
  request.to = dayStart + 86399;
  // A review reads the summary, the advice and the inventory's lines.
  request.parts = ChapterParts({"inventory"});
  AnalysisJob job{ScanOptions()};
  ReportResult result;
  MakeReportFromPaths(job, result, request);
  if (result.code != 0) {
    return SaveFailure(out, result.error.empty() ? "the logs of that day could not be read" : result.error,
                       before, error);
  }
  // The service hands back the document it parsed when it made the report.
  const JsonValue& report = *result.report;
  if (!report.IsObject()) return SaveMade(out, before, error);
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
  return SaveMade(out, before, error);
}

// Whether a review kept is of the store as it is now.
bool MadeFromStoreAsItIs(const Review& review, int64_t dayStart) {
  return review.store == StoreNow() && review.storeRequests == DayRequestsInStore(dayStart);
}

}  // namespace

bool MakeReview(const std::string& day, const std::string& site, Review& out, std::string& error) {
  platform::FileLock hold;
  return LockReviews(hold, error) && MakeLockedReview(day, site, out, error);
}

bool MakeReviewWhenChanged(const std::string& day, const std::string& site, Review& out, std::string& error) {
  int64_t dayStart = 0;
  if (!ReadReviewDay(day, dayStart)) {
    error = "a day looks like 2026-09-17";
    return false;
  }
  platform::FileLock hold;
  if (!LockReviews(hold, error)) return false;
  if (LoadReview(day, site, out) && MadeFromStoreAsItIs(out, dayStart)) return true;
  return MakeLockedReview(day, site, out, error);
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
  // Made once, and again whenever the day's requests in the store change
  // (lines read or pushed late, a double count mended, summaries pruned):
  // made again, it keeps its statuses and sign-offs.
  if (LoadReview(day, "", review) && MadeFromStoreAsItIs(review, yesterday - yesterday % 86400)) return;
  if (MakeLockedReview(day, "", review, error)) {
    std::fprintf(stderr, "Tarv: daily review of %s written, %d finding(s)\n", day.c_str(),
                 static_cast<int>(review.findings.size()));
  } else if (!error.empty() && error.find("no summaries") == std::string::npos) {
    std::fprintf(stderr, "Tarv: the daily review of %s could not be made: %s\n", day.c_str(), error.c_str());
  }
}

}  // namespace tarv
