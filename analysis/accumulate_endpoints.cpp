// The endpoints a record adds to: its entry and its entry of the day, here or,
// on a pipelined scan, on the analysis that owns the endpoint, which then adds
// the record's referrer too (its links lead to the endpoint).

#include <algorithm>
#include <cstddef>

#include "analysis/analysis.h"
#include "analysis/record_facts.h"
#include "core/byte_reader.h"
#include "core/civil.h"
#include "core/hash.h"
#include "core/saturating.h"
#include "logs/requests/recognition.h"
#include "platform/memory.h"

namespace tarv {
namespace {

// What a record adds to its endpoint, with the endpoint's hash, into an
// empty request; returns its flags, for the caller to complete and write:
// a request may be written in memory another thread read last, where a
// change of a field would wait for the line to come in.
uint8_t FillEndpointRequest(EndpointRequest& q, const LogRecord& r, const RecordFacts& f) {
  uint8_t flags = 0;
  q.hash = f.endpointHash;
  q.minuteOfDay = static_cast<uint16_t>(f.minuteOfDay);
  q.date = static_cast<uint32_t>(r.date);
  q.status = static_cast<uint16_t>(r.status);
  q.method = static_cast<uint8_t>(r.method);
  q.referrerHost = kNoKey;
  if (r.hasTimeTaken) {
    flags |= kEndpointHasTimeTaken;
    q.timeTaken = r.timeTaken;
  }
  if (r.hasBytesSent) q.bytesSent = r.bytesSent;
  if (r.hasBytesReceived) q.bytesReceived = r.bytesReceived;
  if (r.win32Status == 64 || r.win32Status == 1236) flags |= kEndpointAborted;
  return flags;
}

// Counts a request in its endpoint's entry and in its entry of the day.
void CountEndpoint(EndpointStats& e, EndpointDayStats& d, const EndpointRequest& q, uint32_t unixMinute) {
  const uint32_t statusClass = StatusClass(q.status);
  const bool timed = (q.flags & kEndpointHasTimeTaken) != 0;
  ++e.requests;
  ++e.classes[statusClass];
  switch (q.status) {
    case 304:
      ++e.count304;
      break;
    case 206:
      ++e.count206;
      break;
    case 404:
      ++e.count404;
      break;
    case 401:
      ++e.count401;
      break;
    default:
      break;
  }
  if (statusClass == 5 && q.status < 512) ++e.code5xx[q.status - 500];
  ++e.methods[q.method];
  AddCapped(e.bytesOut, q.bytesSent);
  AddCapped(e.bytesIn, q.bytesReceived);
  if (timed) {
    AddCapped(e.timeTakenSum, q.timeTaken);
    ++e.timeTakenCount;
    uint32_t capped = q.timeTaken > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<uint32_t>(q.timeTaken);
    if (capped > e.maxTimeTaken) e.maxTimeTaken = capped;
    ++e.latency[MinuteBucket(q.timeTaken)];
  }
  if (q.flags & kEndpointAborted) {
    ++e.aborted;
    if (timed && q.timeTaken >= kSlowRequestMs) ++e.abortedSlow;
  }
  if (unixMinute < e.firstMinute) e.firstMinute = unixMinute;
  if (unixMinute > e.lastMinute) e.lastMinute = unixMinute;

  ++d.requests;
  if (statusClass == 5) ++d.serverErrors;
  if (timed) {
    AddCapped(d.timeTakenSum, q.timeTaken);
    ++d.timeTakenCount;
  }
}

EndpointStats& EndpointOf(Analysis& a, std::string_view endpoint, uint64_t hash) {
  EndpointStats& e = a.endpoints.FindOrAdd(hash, endpoint);
  if (e.requests == 0) e.pathClass = ClassifyPath(endpoint);
  return e;
}

EndpointDayStats& EndpointDayOf(Analysis& a, uint32_t date, uint64_t hash) {
  char key[12];
  StoreLittleEndian(key, hash);
  StoreLittleEndian(key + 8, date);
  return a.endpointDays.FindOrAdd(EndpointDayHash(date, hash), std::string_view(key, sizeof key));
}

// The Unix minute of a request, by the day number of its date, kept from the
// request before: an owner's requests run through a day or two.
uint32_t UnixMinuteOf(const EndpointRequest& q, CountedDay& day) {
  if (q.date != day.date) {
    day = {q.date, DaysFromDate(q.date)};
  }
  return static_cast<uint32_t>(day.number * kMinutesPerDay) + q.minuteOfDay;
}

// The entry of an endpoint the analysis does not hold, from a table of the
// endpoints met: classifying every record's path again would cost more. A
// new one gets the next number of its partition, and its text goes to the
// owner with the requests.
const EndpointMet& MetEndpoint(Analysis& a, RecordSink& sink, std::string_view endpoint, uint64_t hash,
                               uint8_t partition) {
  EndpointMet& met = a.endpointIds.met.FindOrAdd(hash, endpoint);
  if (met.id != kNoEndpointId) return met;
  std::vector<uint32_t>& given = a.endpointIds.given;
  if (given.size() < sink.partitionCount) given.resize(sink.partitionCount, 0);
  met.pathClass = ClassifyPath(endpoint);
  met.id = given[partition]++;
  sink.newEndpoints[partition].push_back(NewEndpoint{met.id, static_cast<uint32_t>(sink.endpointTexts.size()),
                                                     static_cast<uint32_t>(endpoint.size())});
  sink.endpointTexts.append(endpoint);
  return met;
}

// Leaves the endpoint, by its number, and, when asked, the referrer of a
// record for the analysis that owns the endpoint; the referrer's host and
// path are found here, while the record's line is at hand.
void AskForEndpoint(Analysis& a, SinkLookups& lookups, const LogRecord& r, RecordFacts& f) {
  RecordSink& sink = *a.requests;
  const uint8_t partition = KeyPartition(f.endpointHash, sink.partitionCount);
  const EndpointMet& met = MetEndpoint(a, sink, f.endpoint, f.endpointHash, partition);
  f.pathClass = met.pathClass;
  // Written in place: a copy's wide loads would wait on the narrow stores
  // that built it.
  std::vector<EndpointRequest>& requests = sink.endpoints[partition];
  EndpointRequest& q = requests.emplace_back();
  PrefetchAppends(requests);
  uint8_t flags = FillEndpointRequest(q, r, f);
  q.id = met.id;
  if (f.pathClass & kPathStatic) flags |= kEndpointStatic;
  if (f.referrerAsked) {
    const ReferrerParts parts = SplitReferrer(r.referer.view());
    q.referrerHost = lookups.referrerHosts.Of(parts.host);
    if (q.referrerHost != kNoKey && !(f.pathClass & kPathStatic)) {
      char pathBuffer[kReferrerPathBuffer];
      const std::string_view refPath = ReferrerPathKey(parts.path, pathBuffer);
      flags |= kEndpointLinks;
      q.refPathHash = HashBytes(refPath);
      q.refPathOffset = static_cast<uint32_t>(sink.endpointTexts.size());
      q.refPathLength = static_cast<uint16_t>(refPath.size());
      sink.endpointTexts.append(refPath);
    }
  }
  q.flags = flags;
}

// The numbers of the rest a sink comes from, with those it met first in the
// sink's records learnt.
RestEndpoints& NumbersOf(Analysis& a, const RecordSink& sink, uint8_t part) {
  std::vector<RestEndpoints>& rests = a.endpointIds.rests;
  auto known =
      std::find_if(rests.begin(), rests.end(), [&](const RestEndpoints& r) { return r.rest == sink.rest; });
  RestEndpoints& rest = known != rests.end() ? *known : rests.emplace_back(RestEndpoints{sink.rest, {}, {}});
  for (const NewEndpoint& e : sink.newEndpoints[part]) {
    if (rest.numbered.size() <= e.id) rest.numbered.resize(e.id + 1);
    NumberedEndpoint& numbered = rest.numbered[e.id];
    numbered.textOffset = static_cast<uint32_t>(rest.texts.size());
    numbered.textLength = e.textLength;
    rest.texts.append(sink.endpointTexts, e.textOffset, e.textLength);
  }
  return rest;
}

// Forgets the entries found in a table once it has moved them: a table moves
// its entries only when it grows, into a new array of slots, so the address
// of its first slot tells.
template <typename Payload, typename Member>
void ForgetWhenMoved(Analysis& a, const FlatTable<Payload>& table, const void*& slots, Member member) {
  if (table.ProbeStart(0) == slots) return;
  for (RestEndpoints& rest : a.endpointIds.rests) {
    for (NumberedEndpoint& e : rest.numbered) e.*member = nullptr;
  }
  slots = table.ProbeStart(0);
}

// The entry of a numbered endpoint, found by its text when not known.
EndpointStats& NumberedStats(Analysis& a, const RestEndpoints& rest, NumberedEndpoint& e, uint64_t hash) {
  if (e.stats != nullptr) return *e.stats;
  EndpointStats& found = EndpointOf(a, rest.TextOf(e), hash);
  ForgetWhenMoved(a, a.endpoints, a.endpointIds.endpointSlots, &NumberedEndpoint::stats);
  e.stats = &found;
  return found;
}

EndpointDayStats& NumberedDay(Analysis& a, NumberedEndpoint& e, const EndpointRequest& q) {
  if (e.day != nullptr && e.date == q.date) return *e.day;
  EndpointDayStats& found = EndpointDayOf(a, q.date, q.hash);
  ForgetWhenMoved(a, a.endpointDays, a.endpointIds.daySlots, &NumberedEndpoint::day);
  e.day = &found;
  e.date = q.date;
  return found;
}

// The lines of an endpoint's entry a request writes: every request those of
// its first counts and those from its methods to its last minute, and its
// latency entry when timed; the counts of a few statuses lie between.
void PrefetchEntry(const EndpointStats& e, const EndpointRequest& q) {
  platform::PrefetchRangeForRead(&e, offsetof(EndpointStats, count304));
  const bool counted = q.status == 304 || q.status == 206 || q.status == 404 || q.status == 401;
  if (counted || StatusClass(q.status) == 5) {
    platform::PrefetchRangeForRead(&e.count304,
                                   offsetof(EndpointStats, methods) - offsetof(EndpointStats, count304));
  }
  platform::PrefetchRangeForRead(&e.methods,
                                 offsetof(EndpointStats, latency) - offsetof(EndpointStats, methods));
  if (q.flags & kEndpointHasTimeTaken) platform::PrefetchForRead(&e.latency[MinuteBucket(q.timeTaken)]);
}

}  // namespace

void AddEndpoint(Analysis& a, const LogRecord& r, RecordFacts& f, const RecordKeys& k, SinkLookups* lookups) {
  if (k.endpoint.empty()) return;
  f.endpoint = k.endpoint;
  f.endpointHash = k.endpointHash;
  if (lookups != nullptr) {
    f.referrerAsked = !(a.skip & kSkipReferrers);
    AskForEndpoint(a, *lookups, r, f);
  } else {
    EndpointRequest q{};
    q.flags = FillEndpointRequest(q, r, f);
    EndpointStats& e = EndpointOf(a, f.endpoint, f.endpointHash);
    CountEndpoint(e, EndpointDayOf(a, q.date, q.hash), q, f.unixMinute);
    f.pathClass = e.pathClass;
  }

  if (f.statusClass == 5) AddLineSample(a, kSampleEndpoint5xx, f.endpointHash, r);
  if (f.statusClass == 4) AddLineSample(a, kSampleEndpoint4xx, f.endpointHash, r);
  if (r.hasTimeTaken && r.timeTaken >= 1000) AddLineSample(a, kSampleSlowEndpoint, f.endpointHash, r);
}

void AddEndpointRequests(Analysis& a, const RecordSink& sink, uint8_t part) {
  RestEndpoints& rest = NumbersOf(a, sink, part);
  ForgetWhenMoved(a, a.endpoints, a.endpointIds.endpointSlots, &NumberedEndpoint::stats);
  ForgetWhenMoved(a, a.endpointDays, a.endpointIds.daySlots, &NumberedEndpoint::day);
  KeySlots<ReferrerStats> hosts;
  CountedDay day;  // of the last request's date
  const std::vector<EndpointRequest>& requests = sink.endpoints[part];
  for (size_t i = 0; i < requests.size(); ++i) {
    // A request's number two leads on, the entries it names one lead on.
    PrefetchRequestsAhead(requests, i, [&](const EndpointRequest& ahead, LookupStep step) {
      const NumberedEndpoint& e = rest.numbered[ahead.id];
      if (step == LookupStep::kSlot) {
        platform::PrefetchForRead(&e);
      } else {
        if (e.stats != nullptr) PrefetchEntry(*e.stats, ahead);
        if (e.day != nullptr && e.date == ahead.date) platform::PrefetchForRead(e.day);
      }
      if (!(ahead.flags & kEndpointLinks)) return;
      // A link is compared with its key: the start of the referrer's path,
      // which the scanning thread wrote, is asked for with the slots, that of
      // the endpoint's text once its number is in.
      if (step == LookupStep::kSlot) {
        platform::PrefetchForRead(sink.endpointTexts.data() + ahead.refPathOffset);
      } else {
        platform::PrefetchForRead(rest.texts.data() + e.textOffset);
      }
      const uint64_t linkHash =
          ReferrerLinkHash(sink.referrerHosts[ahead.referrerHost].hash, ahead.refPathHash, ahead.hash);
      PrefetchLookup(a.referrerLinks, linkHash, step);
      if (ahead.status == 404) PrefetchLookup(a.brokenLinks, linkHash, step);
    });
    const EndpointRequest& q = requests[i];
    NumberedEndpoint& e = rest.numbered[q.id];
    EndpointStats& stats = NumberedStats(a, rest, e, q.hash);
    CountEndpoint(stats, NumberedDay(a, e, q), q, UnixMinuteOf(q, day));
    if (q.referrerHost == kNoKey) continue;
    const SinkKey& host = sink.referrerHosts[q.referrerHost];
    ReferrerStats& s = hosts.Find(a.referrerHosts, q.referrerHost, host);
    ++s.requests;
    if (q.flags & kEndpointStatic) ++s.toStatic;
    if (!(q.flags & kEndpointLinks)) continue;
    const std::string_view refPath(sink.endpointTexts.data() + q.refPathOffset, q.refPathLength);
    AddReferrerLink(
        a, ReferrerLink{host.key, host.hash, refPath, q.refPathHash, rest.TextOf(e), q.hash, q.status});
  }
}

}  // namespace tarv
