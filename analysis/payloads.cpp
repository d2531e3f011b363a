/*
 * Combines the per-key statistics of two analyses and writes them to and reads them from a byte
 * string. Each payload type has a WritePayload and ReadPayload pair with the same fields in the
 * same order and widths; no tags or lengths separate them, so the two must change together. Most
 * merges are sums, extremes or unions of bits. ClientStats and ClientRisk also depend on order:
 * while a part's first run or window is still held apart, the part is joined to the end of the
 * target's log, and once finished it no longer is. Writing leaves the first run or window out, so
 * what is read back counts as finished.
 */
#include "analysis/payloads.h"

#include <algorithm>

#include "analysis/summary_runs.h"
#include "core/saturating.h"

namespace tarv {
namespace {

// Taking the array by reference fixes its length at compile time. The length is not written, so
// resizing such an array changes the layout of every record that holds one.
template <size_t N>
void WriteU64s(std::string& out, const uint64_t (&values)[N]) {
  for (uint64_t v : values) AppendU64(out, v);
}

template <typename Array>
void WriteU32s(std::string& out, const Array& values) {
  for (uint32_t v : values) AppendU32(out, v);
}

template <size_t N>
void ReadU64s(ByteReader& in, uint64_t (&values)[N]) {
  for (uint64_t& v : values) v = in.U64();
}

template <typename Array>
void ReadU32s(ByteReader& in, Array& values) {
  for (uint32_t& v : values) v = in.U32();
}

// The bound is the target's size alone, so the part must have at least as many elements. The
// callers pass the same member of two objects of one type.
template <typename Array>
void AddAll(Array& target, const Array& part) {
  for (size_t i = 0; i < std::size(target); ++i) AddCapped(target[i], part[i]);
}

// A window of failed logins can be a peak when it holds at least ten
// failures and more than ten times its successes.
bool CanBePeak(uint32_t failures, uint32_t successes) {
  // Widened to 64 bits so that the product cannot wrap. With 1 success, 10 failures do not pass
  // (10 < 10 is false) but 11 do.
  return failures >= 10 && uint64_t{successes} * 10 < failures;
}

// A later window replaces the peak only with more failures.
void FoldWindow(ClientRisk& r, uint32_t failures, uint32_t successes) {
  // Strictly more failures are needed, so of two windows with equal failures the one folded first
  // stays. The order of the calls to this function therefore decides ties.
  if (!CanBePeak(failures, successes) || failures <= r.peakFailures) return;
  r.peakFailures = failures;
  r.peakSuccesses = successes;
}

// firstWindow has three states: kFirstWindowOpen while no window has closed yet, a minute once the
// first has closed, and kNoMinute after FinishClientRisk. Only the middle one has first-window
// counts to use.
bool HasFirstWindow(const ClientRisk& r) {
  return r.firstWindow != kFirstWindowOpen && r.firstWindow != kNoMinute;
}

// The part's windows follow the target's in one log: the part's first window
// continues the target's current one when they are the same ten minutes.
void JoinClientRisk(ClientRisk& r, const ClientRisk& p) {
  // If the part has closed no window, its current window is also its first, and is the one that
  // may continue the target's.
  const bool partClosedOne = HasFirstWindow(p);
  uint32_t window = partClosedOne ? p.firstWindow : p.window;
  if (window == kNoMinute) return;  // the part counted no login
  uint32_t failures = partClosedOne ? p.firstWindowFailures : p.windowFailures;
  uint32_t successes = partClosedOne ? p.firstWindowSuccesses : p.windowSuccesses;
  if (r.window == window) {
    // Two halves can make a peak that neither is alone: 6 failures at the target's end and 5 at
    // the part's start give 11, which passes CanBePeak if there is at most 1 success.
    failures += r.windowFailures;
    successes += r.windowSuccesses;
  } else {
    // The target's window ended before the part began, so it is put away before the lines below
    // overwrite it. For a target without a window this does nothing.
    CloseLoginWindow(r);
  }
  r.window = window;
  r.windowFailures = failures;
  r.windowSuccesses = successes;
  if (!partClosedOne) return;
  // The part went on to later windows, so the joined one is complete. It becomes the target's
  // first window if that is still open, else a candidate for the peak.
  CloseLoginWindow(r);
  // The part's peak comes from windows after its first, so it is folded after the joined window;
  // on equal failures the earlier one is kept.
  FoldWindow(r, p.peakFailures, p.peakSuccesses);
  r.window = p.window;
  r.windowFailures = p.windowFailures;
  r.windowSuccesses = p.windowSuccesses;
}

// A finished part (another file, a summary): windows are placed by their
// time.
void AddFinishedClientRisk(ClientRisk& r, const ClientRisk& p) {
  // A finished part cannot be joined to the target's log, so the target's own first window is
  // settled into its peak before windows are compared by time.
  FinishClientRisk(r);
  if (p.window == r.window) {
    r.windowFailures += p.windowFailures;
    r.windowSuccesses += p.windowSuccesses;
  } else if (p.window != kNoMinute && (r.window == kNoMinute || p.window > r.window)) {
    // The older window must be folded before the newer one replaces it, or its failures would be
    // lost to the peak.
    FoldWindow(r, r.windowFailures, r.windowSuccesses);
    r.window = p.window;
    r.windowFailures = p.windowFailures;
    r.windowSuccesses = p.windowSuccesses;
  } else if (p.window != kNoMinute) {
    // The part's window is older than the target's, so it can only compete for the peak; the
    // target's current window stays.
    FoldWindow(r, p.windowFailures, p.windowSuccesses);
  }
  FoldWindow(r, p.peakFailures, p.peakSuccesses);
}

}  // namespace

void MergeEndpointStats(EndpointStats& t, const EndpointStats& p) {
  AddCapped(t.requests, p.requests);
  AddAll(t.classes, p.classes);
  AddCapped(t.count304, p.count304);
  AddCapped(t.count206, p.count206);
  AddCapped(t.count404, p.count404);
  AddCapped(t.count401, p.count401);
  AddAll(t.code5xx, p.code5xx);
  AddAll(t.methods, p.methods);
  AddCapped(t.bytesOut, p.bytesOut);
  AddCapped(t.bytesIn, p.bytesIn);
  AddCapped(t.timeTakenSum, p.timeTakenSum);
  AddCapped(t.timeTakenCount, p.timeTakenCount);
  AddCapped(t.aborted, p.aborted);
  AddCapped(t.abortedSlow, p.abortedSlow);
  t.maxTimeTaken = std::max(t.maxTimeTaken, p.maxTimeTaken);
  // A union of bits: a class seen in either part stays set.
  t.pathClass |= p.pathClass;
  t.firstMinute = std::min(t.firstMinute, p.firstMinute);
  t.lastMinute = std::max(t.lastMinute, p.lastMinute);
  AddAll(t.latency, p.latency);
}

void MergeClientRisk(ClientRisk& r, const ClientRisk& p) {
  AddCapped(r.notFound, p.notFound);
  AddCapped(r.sensitiveHits, p.sensitiveHits);
  AddCapped(r.attackHits, p.attackHits);
  AddCapped(r.loginPosts, p.loginPosts);
  AddCapped(r.loginFailures, p.loginFailures);
  // FinishClientRisk and ReadPayload both leave kNoMinute here, which marks a part whose windows
  // cannot be joined end to end.
  if (p.firstWindow == kNoMinute) {
    AddFinishedClientRisk(r, p);
  } else {
    JoinClientRisk(r, p);
  }
}

// Leaves window and its counts as they are: the caller must overwrite them, or a second call would
// put the same window away again. The first window to close is held apart rather than judged,
// because an earlier part of the log may still add to it.
void CloseLoginWindow(ClientRisk& r) {
  if (r.window == kNoMinute) return;
  if (r.firstWindow == kFirstWindowOpen) {
    r.firstWindow = r.window;
    r.firstWindowFailures = r.windowFailures;
    r.firstWindowSuccesses = r.windowSuccesses;
  } else {
    FoldWindow(r, r.windowFailures, r.windowSuccesses);
  }
}

// Settles the first window and gives up joining to an earlier part. The current window is not
// folded into the peak, since a later merge can still add to it. A second call changes nothing.
void FinishClientRisk(ClientRisk& r) {
  // Equal failures are enough here, unlike in FoldWindow: the first window came before those
  // behind the peak, so it wins a tie as it would have if folded in order.
  if (HasFirstWindow(r) && CanBePeak(r.firstWindowFailures, r.firstWindowSuccesses) &&
      r.firstWindowFailures >= r.peakFailures) {
    r.peakFailures = r.firstWindowFailures;
    r.peakSuccesses = r.firstWindowSuccesses;
  }
  r.firstWindow = kNoMinute;
  r.firstWindowFailures = 0;
  r.firstWindowSuccesses = 0;
}

// Without a first run, MergePayload treats these stats as a finished part and does not add their
// first minute to another part's last one.
void FinishClientStats(ClientStats& c) {
  c.firstRunMinute = kNoMinute;
  c.firstRunRequests = 0;
}

void MergeGroupStats(GroupStats& t, const GroupStats& p) {
  AddCapped(t.requests, p.requests);
  AddAll(t.classes, p.classes);
  AddCapped(t.timeTakenSum, p.timeTakenSum);
  AddCapped(t.timeTakenCount, p.timeTakenCount);
  AddCapped(t.bytesOut, p.bytesOut);
  AddAll(t.latency, p.latency);
}

void WritePayload(std::string& out, const EndpointStats& p) {
  AppendU64(out, p.requests);
  WriteU64s(out, p.classes);
  AppendU64(out, p.count304);
  AppendU64(out, p.count206);
  AppendU64(out, p.count404);
  AppendU64(out, p.count401);
  WriteU32s(out, p.code5xx);
  WriteU64s(out, p.methods);
  AppendU64(out, p.bytesOut);
  AppendU64(out, p.bytesIn);
  AppendU64(out, p.timeTakenSum);
  AppendU64(out, p.timeTakenCount);
  AppendU64(out, p.aborted);
  AppendU64(out, p.abortedSlow);
  AppendU32(out, p.maxTimeTaken);
  AppendU32(out, p.pathClass);
  AppendU32(out, p.firstMinute);
  AppendU32(out, p.lastMinute);
  WriteU32s(out, p.latency);
}

void ReadPayload(ByteReader& in, EndpointStats& p) {
  p.requests = in.U64();
  ReadU64s(in, p.classes);
  p.count304 = in.U64();
  p.count206 = in.U64();
  p.count404 = in.U64();
  p.count401 = in.U64();
  ReadU32s(in, p.code5xx);
  ReadU64s(in, p.methods);
  p.bytesOut = in.U64();
  p.bytesIn = in.U64();
  p.timeTakenSum = in.U64();
  p.timeTakenCount = in.U64();
  p.aborted = in.U64();
  p.abortedSlow = in.U64();
  p.maxTimeTaken = in.U32();
  p.pathClass = in.U32();
  p.firstMinute = in.U32();
  p.lastMinute = in.U32();
  ReadU32s(in, p.latency);
}

void WritePayload(std::string& out, const EndpointDayStats& p) {
  AppendU64(out, p.requests);
  AppendU64(out, p.serverErrors);
  AppendU64(out, p.timeTakenSum);
  AppendU64(out, p.timeTakenCount);
}

void ReadPayload(ByteReader& in, EndpointDayStats& p) {
  p.requests = in.U64();
  p.serverErrors = in.U64();
  p.timeTakenSum = in.U64();
  p.timeTakenCount = in.U64();
}

void MergePayload(EndpointDayStats& t, const EndpointDayStats& p) {
  AddCapped(t.requests, p.requests);
  AddCapped(t.serverErrors, p.serverErrors);
  // Sum and count merge apart, so a mean taken from them weighs every request alike: 100 over 1
  // and 900 over 3 give 1000 / 4 = 250, not the 200 that averaging the two means would give.
  AddCapped(t.timeTakenSum, p.timeTakenSum);
  AddCapped(t.timeTakenCount, p.timeTakenCount);
}

void WritePayload(std::string& out, const ClientStats& p) {
  AppendU64(out, p.requests);
  AppendU64(out, p.bytesOut);
  AppendU32(out, p.clientErrors);
  AppendU32(out, p.serverErrors);
  AppendU32(out, p.firstMinute);
  AppendU32(out, p.lastMinute);
  AppendU32(out, p.peakPerMinute);
  AppendU32(out, p.currentMinute);
  AppendU32(out, p.currentMinuteRequests);
  // Filler after seven 32-bit fields, which keeps the record a multiple of 8 bytes; ReadPayload
  // has to consume it too, or all that follows would be read 4 bytes off.
  AppendU32(out, 0);
}

void ReadPayload(ByteReader& in, ClientStats& p) {
  p.requests = in.U64();
  p.bytesOut = in.U64();
  p.clientErrors = in.U32();
  p.serverErrors = in.U32();
  p.firstMinute = in.U32();
  p.lastMinute = in.U32();
  p.peakPerMinute = in.U32();
  p.currentMinute = in.U32();
  p.currentMinuteRequests = in.U32();
  in.U32();
  FinishClientStats(p);
}

// The run tests compare with t.requests and p.requests as they were before the merge, so the
// totals must be added after them.
void MergePayload(ClientStats& t, const ClientStats& p) {
  if (t.currentMinute == kNoMinute) {
    // A new entry takes the part's runs.
    t.currentMinute = p.currentMinute;
    t.currentMinuteRequests = p.currentMinuteRequests;
    t.firstRunMinute = p.firstRunMinute;
    t.firstRunRequests = p.firstRunRequests;
  } else if (p.firstRunMinute == kNoMinute) {
    // A finished part (another file, a summary): the target's current minute
    // stays and its stretch of log ends.
    FinishClientStats(t);
  } else {
    // The part's requests follow the target's in one log.
    uint32_t last = p.currentMinuteRequests;
    // The minute was split between the parts. Say the target has 3 requests, all in minute 50, and
    // the part has 4 in minute 50, then 2 in minute 51: joined is 7, which becomes the first run
    // and a candidate for the peak, while the current minute becomes 51 with 2 requests.
    if (p.firstRunMinute == t.currentMinute) {
      const uint32_t joined = t.currentMinuteRequests + p.firstRunRequests;
      // The target's first run grows only if it is all the target has; otherwise the joined minute
      // is a later run.
      if (t.firstRunMinute != kNoMinute && t.firstRunRequests == t.requests) t.firstRunRequests = joined;
      // Likewise, a part with a single run ends in the joined minute, so the current count must
      // include the target's share.
      if (p.firstRunRequests == p.requests) last = joined;
      t.peakPerMinute = std::max(t.peakPerMinute, joined);
    }
    t.currentMinute = p.currentMinute;
    t.currentMinuteRequests = last;
  }
  AddCapped(t.requests, p.requests);
  AddCapped(t.bytesOut, p.bytesOut);
  AddCapped(t.clientErrors, p.clientErrors);
  AddCapped(t.serverErrors, p.serverErrors);
  t.firstMinute = std::min(t.firstMinute, p.firstMinute);
  t.lastMinute = std::max(t.lastMinute, p.lastMinute);
  t.peakPerMinute = std::max(t.peakPerMinute, p.peakPerMinute);
}

void WritePayload(std::string& out, const ClientRisk& risk) {
  // An analysis not yet finished still holds its first window apart.
  ClientRisk p = risk;
  // Done on the copy, so the analysis being written can still be joined with later parts of its
  // log.
  FinishClientRisk(p);
  for (uint32_t v : {p.notFound, p.sensitiveHits, p.attackHits, p.loginPosts, p.loginFailures, p.window,
                     p.windowFailures, p.windowSuccesses, p.peakFailures, p.peakSuccesses}) {
    AppendU32(out, v);
  }
}

void ReadPayload(ByteReader& in, ClientRisk& p) {
  for (uint32_t* v : {&p.notFound, &p.sensitiveHits, &p.attackHits, &p.loginPosts, &p.loginFailures,
                      &p.window, &p.windowFailures, &p.windowSuccesses, &p.peakFailures, &p.peakSuccesses}) {
    *v = in.U32();
  }
  // The record holds no first window, so the entry is marked finished and MergeClientRisk places
  // its windows by time.
  p.firstWindow = kNoMinute;
  p.firstWindowFailures = 0;
  p.firstWindowSuccesses = 0;
}

void WritePayload(std::string& out, const UserAgentStats& p) {
  AppendU64(out, p.requests);
  AppendU64(out, p.clientErrors);
  AppendU64(out, p.serverErrors);
  AppendU64(out, p.bytesOut);
  AppendU64(out, p.attackHits);
}

void ReadPayload(ByteReader& in, UserAgentStats& p) {
  p.requests = in.U64();
  p.clientErrors = in.U64();
  p.serverErrors = in.U64();
  p.bytesOut = in.U64();
  p.attackHits = in.U64();
}

void MergePayload(UserAgentStats& t, const UserAgentStats& p) {
  AddCapped(t.requests, p.requests);
  AddCapped(t.clientErrors, p.clientErrors);
  AddCapped(t.serverErrors, p.serverErrors);
  AddCapped(t.bytesOut, p.bytesOut);
  AddCapped(t.attackHits, p.attackHits);
}

void WritePayload(std::string& out, const ReferrerStats& p) {
  AppendU64(out, p.requests);
  AppendU64(out, p.toStatic);
}

void ReadPayload(ByteReader& in, ReferrerStats& p) {
  p.requests = in.U64();
  p.toStatic = in.U64();
}

void MergePayload(ReferrerStats& t, const ReferrerStats& p) {
  AddCapped(t.requests, p.requests);
  AddCapped(t.toStatic, p.toStatic);
}

void WritePayload(std::string& out, const AttackStats& p) {
  AppendU64(out, p.requests);
  AppendU32(out, p.categories);
  // Filler that brings the record to 16 bytes, skipped again by ReadPayload.
  AppendU32(out, 0);
}

void ReadPayload(ByteReader& in, AttackStats& p) {
  p.requests = in.U64();
  p.categories = in.U32();
  in.U32();
}

void MergePayload(AttackStats& t, const AttackStats& p) {
  AddCapped(t.requests, p.requests);
  t.categories |= p.categories;
}

void WritePayload(std::string& out, const UserStats& p) {
  AppendU64(out, p.requests);
  AppendU64(out, p.unauthorized);
}

void ReadPayload(ByteReader& in, UserStats& p) {
  p.requests = in.U64();
  p.unauthorized = in.U64();
}

void MergePayload(UserStats& t, const UserStats& p) {
  AddCapped(t.requests, p.requests);
  AddCapped(t.unauthorized, p.unauthorized);
}

void WritePayload(std::string& out, const FileTypeStats& p) {
  AppendU64(out, p.requests);
  AppendU64(out, p.bytesOut);
  AppendU64(out, p.timeTakenSum);
  AppendU64(out, p.timeTakenCount);
}

void ReadPayload(ByteReader& in, FileTypeStats& p) {
  p.requests = in.U64();
  p.bytesOut = in.U64();
  p.timeTakenSum = in.U64();
  p.timeTakenCount = in.U64();
}

void MergePayload(FileTypeStats& t, const FileTypeStats& p) {
  AddCapped(t.requests, p.requests);
  AddCapped(t.bytesOut, p.bytesOut);
  AddCapped(t.timeTakenSum, p.timeTakenSum);
  AddCapped(t.timeTakenCount, p.timeTakenCount);
}

void WritePayload(std::string& out, const StatusComboStats& p) {
  AppendU64(out, p.requests);
  AppendU64(out, p.timeTakenSum);
  AppendU64(out, p.timeTakenCount);
}

void ReadPayload(ByteReader& in, StatusComboStats& p) {
  p.requests = in.U64();
  p.timeTakenSum = in.U64();
  p.timeTakenCount = in.U64();
}

void MergePayload(StatusComboStats& t, const StatusComboStats& p) {
  AddCapped(t.requests, p.requests);
  AddCapped(t.timeTakenSum, p.timeTakenSum);
  AddCapped(t.timeTakenCount, p.timeTakenCount);
}

void WritePayload(std::string& out, const GroupStats& p) {
  AppendU64(out, p.requests);
  WriteU64s(out, p.classes);
  AppendU64(out, p.timeTakenSum);
  AppendU64(out, p.timeTakenCount);
  AppendU64(out, p.bytesOut);
  WriteU32s(out, p.latency);
}

void ReadPayload(ByteReader& in, GroupStats& p) {
  p.requests = in.U64();
  ReadU64s(in, p.classes);
  p.timeTakenSum = in.U64();
  p.timeTakenCount = in.U64();
  p.bytesOut = in.U64();
  ReadU32s(in, p.latency);
}

// As runs of the counts, as the day series are written.
void WritePayload(std::string& out, const NodeSeries& p) { summary_runs::AppendPagedRuns(out, p.counts); }

// Zeros take no page, as an hour without traffic does.
void ReadPayload(ByteReader& in, NodeSeries& p) {
  summary_runs::AddPagedRuns(in, summary_runs::kPackedRunsVersion, p.counts);
}

void MergePayload(NodeSeries& t, const NodeSeries& p) {
  for (size_t page = 0; page < p.counts.kPages; ++page) {
    const uint32_t* from = p.counts.Page(page);
    // A page the part lacks stands for zeros; skipping it keeps the target from taking a page for
    // nothing.
    if (from == nullptr) continue;
    uint32_t* to = t.counts.MutablePage(page);
    for (size_t i = 0; i < p.counts.kPageElements; ++i) to[i] += from[i];
  }
}

}  // namespace tarv
