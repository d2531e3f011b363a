#pragma once

// Daily reviews of the cluster store's days for auditors: one file per UTC
// day (and site) with the findings of that day's report, their statuses and
// the day's sign-offs. Histories only ever grow.

#include <cstdint>
#include <string>
#include <vector>

#include "core/json_writer.h"
#include "platform/files/file_lock.h"

namespace tarv {

struct JsonValue;

struct ReviewEvent {
  int64_t at = 0;       // Unix seconds; 0 when not known
  std::string status;   // empty for a sign-off
  std::string who;      // the name the person gave
  std::string account;  // the account of the process that recorded it
  // Who really acted, beside the name typed: the request's peer and the
  // caller's key in words (empty on the command line).
  std::string peer;
  std::string caller;
  std::string note;
};

struct ReviewFinding {
  ReviewFinding() = default;

  std::string code;
  std::string severity;
  std::string chapter;
  std::string values;  // compact JSON text, never interpreted here
  std::string pciV4;
  std::string pciV321;
  // Found in figures that cover whole files rather than the day alone.
  bool wholeFile = false;
  std::string status = "open";
  std::vector<ReviewEvent> history;
};

struct Review {
  std::string day;   // YYYY-MM-DD
  std::string site;  // empty: all sites
  int64_t madeAt = 0;
  uint64_t requests = 0;
  // Summaries reaching beyond the day: their figures besides the time series
  // cover their whole file.
  uint64_t wholeFileSummaries = 0;
  std::vector<ReviewFinding> findings;
  std::vector<ReviewEvent> signOffs;
  std::string error;
  // What it was made from: the cluster store folder and the requests of the
  // day that store held then. Either changing makes it again.
  std::string store;
  uint64_t storeRequests = 0;
  // When a making last changed its figures (requests or findings); 0 never.
  int64_t figuresChangedAt = 0;
};

// Where a change comes from: a request's peer and caller; both empty on the
// command line.
struct ReviewActor {
  std::string peer;
  std::string caller;
};

struct RetentionInfo {
  int32_t daysAvailable = 0;
  int32_t immediateRequiredDays = 90;
  int32_t keepRequiredDays = 365;
  bool immediateOk = false;
  bool keepOk = false;
  int32_t keepDays = 7;
};

// Ten characters YYYY-MM-DD: digits with "-" at positions 4 and 7.
bool IsDayText(const std::string& day);
// A day text that is also a real calendar date from the year 2000 on; `start`
// is its 00:00:00 UTC.
bool ReadReviewDay(const std::string& day, int64_t& start);

// TARV_REVIEWS when set and not empty, else the data folder's "reviews";
// empty with neither.
std::string ReviewsFolder();
// <folder>/<day>.json or <folder>/<day>-<safe site>.json; empty without a
// folder or for a text that is not a day.
std::string ReviewPath(const std::string& day, const std::string& site);
bool LoadReview(const std::string& day, const std::string& site, Review& out);
// Held from before a review is loaded until after its change is saved (and
// audited): the threads of this process and other processes on the same
// reviews folder never lose each other's change. False with "cannot create
// <folder>" or "cannot lock <file>".
bool LockReviews(platform::FileLock& lock, std::string& error);
bool SaveReview(const Review& review, std::string& error);
void WriteReviewEvents(JsonWriter& writer, const std::vector<ReviewEvent>& events);
std::vector<ReviewEvent> ReadReviewEvents(const JsonValue* value);

// Makes (or makes again) the review of a day and site from the cluster store
// and saves it; statuses, histories and sign-offs carry over.
bool MakeReview(const std::string& day, const std::string& site, Review& out, std::string& error);
// Makes the review of a day and site when there is none, or when what it was
// made from changed: another store, or other requests of the day in it.
bool MakeReviewWhenChanged(const std::string& day, const std::string& site, Review& out, std::string& error);
// Whether the last sign-off of a review came before its figures last changed.
bool ChangedAfterSignOff(const Review& review);
// The server's step each round: yesterday's review of all sites, made again
// whenever what it was made from changed.
void DailyReviewJob();

std::string WindowsAccountName();
bool SignOffReview(const std::string& day, const std::string& site, const std::string& name,
                   const std::string& note, std::string& error, const ReviewActor& actor = {});
bool SetFindingStatus(const std::string& day, const std::string& site, const std::string& code,
                      const std::string& status, const std::string& name, const std::string& note,
                      std::string& error, const ReviewActor& actor = {});

RetentionInfo RetentionStatus();
std::string ReviewJson(const std::string& day, const std::string& site);
std::string ReviewsJson(int days);

}  // namespace tarv
