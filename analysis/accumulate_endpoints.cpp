// The endpoints a record adds to: its entry and its entry of the day, here or,
// on a pipelined scan, on the analysis that owns the endpoint, which then adds
// the record's referrer too (its links lead to the endpoint).

#include <cstddef>

#include "analysis/analysis.h"
#include "analysis/recognition.h"
#include "analysis/record_facts.h"
#include "core/civil.h"
#include "core/hash.h"

namespace tarv {
namespace {

// What a record adds to its endpoint, with the endpoint's hash.
EndpointRequest EndpointRequestOf(const LogRecord& r, const RecordFacts& f) {
  EndpointRequest q{};
  q.hash = f.endpointHash;
  q.minuteOfDay = static_cast<uint16_t>(f.minuteOfDay);
  q.date = static_cast<uint32_t>(r.date);
  q.status = static_cast<uint16_t>(r.status);
  q.method = static_cast<uint8_t>(r.method);
  q.referrerHost = kNoKey;
  if (r.hasTimeTaken) {
    q.flags |= kEndpointHasTimeTaken;
    q.timeTaken = r.timeTaken;
  }
  if (r.hasBytesSent) q.bytesSent = r.bytesSent;
  if (r.hasBytesReceived) q.bytesReceived = r.bytesReceived;
  if (r.win32Status == 64 || r.win32Status == 1236) q.flags |= kEndpointAborted;
  return q;
}

// Returns the endpoint's path class.
uint32_t AddEndpointStats(Analysis& a, std::string_view endpoint, const EndpointRequest& q, uint32_t unixMinute) {
  const uint32_t statusClass = StatusClass(q.status);
  const bool timed = (q.flags & kEndpointHasTimeTaken) != 0;
  EndpointStats& e = a.endpoints.FindOrAdd(q.hash, endpoint);
  if (e.requests == 0) e.pathClass = ClassifyPath(endpoint);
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
  e.bytesOut += q.bytesSent;
  e.bytesIn += q.bytesReceived;
  if (timed) {
    e.timeTakenSum += q.timeTaken;
    ++e.timeTakenCount;
    uint32_t capped = q.timeTaken > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<uint32_t>(q.timeTaken);
    if (capped > e.maxTimeTaken) e.maxTimeTaken = capped;
    ++e.latency[MinuteBucket(q.timeTaken)];
  }
  if (q.flags & kEndpointAborted) {
    ++e.aborted;
    if (timed && q.timeTaken >= 1000) ++e.abortedSlow;
  }
  if (unixMinute < e.firstMinute) e.firstMinute = unixMinute;
  if (unixMinute > e.lastMinute) e.lastMinute = unixMinute;

  char key[12];
  for (int i = 0; i < 8; ++i) key[i] = static_cast<char>(q.hash >> (8 * i));
  for (int i = 0; i < 4; ++i) key[8 + i] = static_cast<char>(q.date >> (8 * i));
  EndpointDayStats& d = a.endpointDays.FindOrAdd(EndpointDayHash(q.date, q.hash), std::string_view(key, sizeof key));
  ++d.requests;
  if (statusClass == 5) ++d.serverErrors;
  if (timed) {
    d.timeTakenSum += q.timeTaken;
    ++d.timeTakenCount;
  }
  return e.pathClass;
}

// The Unix minute of a request, by the day number of its date, kept from the
// request before: an owner's requests run through a day or two.
uint32_t UnixMinuteOf(const EndpointRequest& q, CountedDay& day) {
  if (q.date != day.date) {
    day = {q.date, DaysFromDate(q.date)};
  }
  return static_cast<uint32_t>(day.number * kMinutesPerDay) + q.minuteOfDay;
}

// The path class of an endpoint the analysis does not hold, from a table of
// the classes met: classifying every record's path again would cost more.
uint32_t PathClassOf(Analysis& a, std::string_view endpoint, uint64_t hash) {
  uint32_t& known = a.pathClasses.FindOrAdd(hash, endpoint);
  if (known == 0) known = ClassifyPath(endpoint) + 1;
  return known - 1;
}

// Leaves the endpoint and, when asked, the referrer of a record for the
// analysis that owns the endpoint; the referrer's host and path are found
// here, while the record's line is at hand.
void AskForEndpoint(RecordSink& sink, SinkLookups& lookups, const LogRecord& r, const RecordFacts& f) {
  EndpointRequest q = EndpointRequestOf(r, f);
  q.textOffset = static_cast<uint32_t>(sink.endpointTexts.size());
  q.textLength = static_cast<uint32_t>(f.endpoint.size());
  sink.endpointTexts.append(f.endpoint);
  if (f.pathClass & kPathStatic) q.flags |= kEndpointStatic;
  if (f.referrerAsked) {
    const ReferrerParts parts = SplitReferrer(r.referer.view());
    q.referrerHost = lookups.referrerHosts.Of(parts.host);
    if (q.referrerHost != kNoKey && !(f.pathClass & kPathStatic)) {
      char pathBuffer[kReferrerPathBuffer];
      const std::string_view refPath = ReferrerPathKey(parts.path, pathBuffer);
      q.flags |= kEndpointLinks;
      q.refPathHash = HashBytes(refPath);
      q.refPathLength = static_cast<uint16_t>(refPath.size());
      sink.endpointTexts.append(refPath);
    }
  }
  sink.endpoints[KeyPartition(f.endpointHash, sink.partitionCount)].push_back(q);
}

}  // namespace

void AddEndpoint(Analysis& a, const LogRecord& r, RecordFacts& f, const RecordKeys& k, SinkLookups* lookups) {
  if (k.endpoint.empty()) return;
  f.endpoint = k.endpoint;
  f.endpointHash = k.endpointHash;
  if (lookups != nullptr) {
    f.pathClass = PathClassOf(a, f.endpoint, f.endpointHash);
    f.referrerAsked = !(a.skip & kSkipReferrers);
    AskForEndpoint(*a.requests, *lookups, r, f);
  } else {
    f.pathClass = AddEndpointStats(a, f.endpoint, EndpointRequestOf(r, f), f.unixMinute);
  }

  if (f.statusClass == 5) AddLineSample(a, kSampleEndpoint5xx, f.endpointHash, r);
  if (f.statusClass == 4) AddLineSample(a, kSampleEndpoint4xx, f.endpointHash, r);
  if (r.hasTimeTaken && r.timeTaken >= 1000) AddLineSample(a, kSampleSlowEndpoint, f.endpointHash, r);
}

void AddEndpointRequests(Analysis& a, const RecordSink& sink, uint8_t part) {
  KeySlots<ReferrerStats> hosts;
  CountedDay day;  // of the last request's date
  const std::vector<EndpointRequest>& requests = sink.endpoints[part];
  for (size_t i = 0; i < requests.size(); ++i) {
    PrefetchRequestsAhead(requests, i, [&](const EndpointRequest& ahead, LookupStep step) {
      if (step == LookupStep::kSlot) {
        PrefetchEndpointSlot(a.endpoints, ahead.hash, (ahead.flags & kEndpointHasTimeTaken) != 0, ahead.timeTaken);
      } else {
        a.endpoints.PrefetchKey(ahead.hash);
      }
      PrefetchLookup(a.endpointDays, EndpointDayHash(ahead.date, ahead.hash), step);
      // A link's entry is matched on its hash alone: its slot is all there is to ask for.
      if (step != LookupStep::kSlot || !(ahead.flags & kEndpointLinks)) return;
      const uint64_t linkHash =
          ReferrerLinkHash(sink.referrerHosts[ahead.referrerHost].hash, ahead.refPathHash, ahead.hash);
      a.referrerLinks.PrefetchSlot(linkHash);
      if (ahead.status == 404) a.brokenLinks.PrefetchSlot(linkHash);
    });
    const EndpointRequest& q = requests[i];
    const std::string_view endpoint(sink.endpointTexts.data() + q.textOffset, q.textLength);
    AddEndpointStats(a, endpoint, q, UnixMinuteOf(q, day));
    if (q.referrerHost == kNoKey) continue;
    const SinkKey& host = sink.referrerHosts[q.referrerHost];
    ReferrerStats& s = hosts.Find(a.referrerHosts, q.referrerHost, host);
    ++s.requests;
    if (q.flags & kEndpointStatic) ++s.toStatic;
    if (!(q.flags & kEndpointLinks)) continue;
    const std::string_view refPath(endpoint.data() + endpoint.size(), q.refPathLength);
    AddReferrerLink(a, ReferrerLink{host.key, host.hash, refPath, q.refPathHash, endpoint, q.hash, q.status});
  }
}

}  // namespace tarv
