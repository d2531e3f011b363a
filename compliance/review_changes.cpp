/*
 * Changes stored reviews: SignOffReview records who attests to a day, and SetFindingStatus moves
 * one finding to another status. Both take the reviews lock before loading and hold it until they
 * return, so that two changes cannot each load the same review and overwrite one another. Each
 * appends an event, saves, and only then writes the audit entry, so the audit names no change that
 * failed to save. A refusal returns false with the reason in `error` and saves nothing.
 */
#include <algorithm>

#include "compliance/audit.h"
#include "compliance/reviews.h"
#include "core/names.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace tarv {
namespace {

// Time and account are taken here from the running process, not from the caller; only the name and
// the note are typed text. A sign-off passes an empty status.
ReviewEvent EventOf(const std::string& status, const std::string& name, const std::string& note,
                    const ReviewActor& actor) {
  ReviewEvent event;
  event.at = platform::NowUnix();
  event.status = status;
  event.who = name;
  event.account = WindowsAccountName();
  event.peer = actor.peer;
  event.caller = actor.caller;
  event.note = note;
  return event;
}

// The typed name with who really acted beside it: the caller's key in words
// for a request, the process's account on the command line.
void WriteChangeAudit(const ReviewEvent& event, const char* what, std::string target, std::string detail) {
  AuditEntry entry;
  entry.peer = event.peer;
  // The caller wins over the account when both are set. A typed name "Auditor" under the account
  // "svc" is written as "Auditor (svc)", and with neither known the typed name stands alone.
  const std::string& actedAs = event.caller.empty() ? event.account : event.caller;
  entry.who = actedAs.empty() ? event.who : event.who + " (" + actedAs + ")";
  entry.what = what;
  entry.target = std::move(target);
  entry.detail = std::move(detail);
  entry.status = 200;
  WriteAudit(entry);
}

}  // namespace

std::string WindowsAccountName() { return platform::AccountName(); }

bool SignOffReview(const std::string& day, const std::string& site, const std::string& name,
                   const std::string& note, std::string& error, const ReviewActor& actor) {
  platform::FileLock hold;
  if (!LockReviews(hold, error)) return false;
  Review review;
  if (!LoadReview(day, site, review)) {
    error = "there is no review for " + day + (site.empty() ? "" : " of " + site) +
            " yet; make it with tarv --review";
    return false;
  }
  // A review that records why it could not be made attests to no logs.
  if (!review.error.empty()) {
    error = "the review of " + day + (site.empty() ? "" : " of " + site) + " could not be made (" + review.error +
            "), so there is nothing to sign off; make it again with tarv --review";
    return false;
  }
  if (OnlyBlanks(name)) {
    error = "say who signs off: tarv --sign-off \"Your Name\"";
    return false;
  }
  // The assignment also clears `error` when the name has no fault, so text left from an earlier
  // call does not outlive a good one.
  if (error = NameFault(name); !error.empty()) return false;
  // Earlier sign-offs stay in the list: signing again adds to the evidence and replaces nothing.
  review.signOffs.push_back(EventOf("", name, note, actor));
  if (!SaveReview(review, error)) return false;
  WriteChangeAudit(review.signOffs.back(), "signOff", site.empty() ? day : day + " " + site, note);
  return true;
}

bool SetFindingStatus(const std::string& day, const std::string& site, const std::string& code,
                      const std::string& status, const std::string& name, const std::string& note,
                      std::string& error, const ReviewActor& actor) {
  // Compared exactly, in lower case, and before the lock is taken, so a bad status never waits for
  // it. ReviewsJson counts findings by the text "open", so a new spelling here would have to be
  // known there too.
  if (status != "open" && status != "investigated" && status != "accepted" && status != "resolved") {
    error = "a status is open, investigated, accepted or resolved";
    return false;
  }
  if (error = NameFault(name); !error.empty()) return false;
  platform::FileLock hold;
  if (!LockReviews(hold, error)) return false;
  Review review;
  if (!LoadReview(day, site, review)) {
    error = "there is no review for " + day + " yet; make it with tarv --review";
    return false;
  }
  ReviewFinding* finding = nullptr;
  // The first finding with the code is taken. The pointer into `review.findings` holds as long as
  // nothing is added to or removed from that list before the save.
  for (ReviewFinding& candidate : review.findings) {
    if (candidate.code == code) {
      finding = &candidate;
      break;
    }
  }
  if (finding == nullptr) {
    error = "there is no finding " + code + " in the review of " + day;
    return false;
  }
  // A status change is evidence as a sign-off is: it names who made it.
  if (name.empty()) {
    error = "say who changes it: tarv --sign-off \"Your Name\"";
    return false;
  }
  // The history keeps each status with who set it, and `status` repeats the latest for readers
  // such as ReviewsJson; the two must change together.
  finding->history.push_back(EventOf(status, name, note, actor));
  finding->status = status;
  const ReviewEvent event = finding->history.back();
  if (!SaveReview(review, error)) return false;
  WriteChangeAudit(event, "findingStatus", day + " " + code, status);
  return true;
}

}  // namespace tarv
