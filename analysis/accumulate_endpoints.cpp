// The endpoints a record adds to: its entry and its entry of the day, here or,
// on a pipelined scan, on the analysis that owns the endpoint, which then adds
// the record's referrer too (its links lead to the endpoint).

#include "analysis/analysis.h"
#include "analysis/recognition.h"
#include "analysis/record_facts.h"

namespace tarv {
namespace {

struct EndpointFacts {
  uint32_t statusClass;
  uint32_t minuteBucket;
  uint32_t unixMinute;
};

// Returns the endpoint's path class.
uint32_t AddEndpointStats(Analysis& a, const LogRecord& r, std::string_view endpoint, uint64_t hash,
                          uint64_t dayHash, const EndpointFacts& f) {
  EndpointStats& e = a.endpoints.FindOrAdd(hash, endpoint);
  if (e.requests == 0) e.pathClass = ClassifyPath(endpoint);
  ++e.requests;
  ++e.classes[f.statusClass];
  switch (r.status) {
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
  if (f.statusClass == 5 && r.status < 512) ++e.code5xx[r.status - 500];
  ++e.methods[r.method];
  if (r.hasBytesSent) e.bytesOut += r.bytesSent;
  if (r.hasBytesReceived) e.bytesIn += r.bytesReceived;
  if (r.hasTimeTaken) {
    e.timeTakenSum += r.timeTaken;
    ++e.timeTakenCount;
    uint32_t capped = r.timeTaken > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<uint32_t>(r.timeTaken);
    if (capped > e.maxTimeTaken) e.maxTimeTaken = capped;
    ++e.latency[f.minuteBucket];
  }
  if (r.win32Status == 64 || r.win32Status == 1236) {
    ++e.aborted;
    if (r.hasTimeTaken && r.timeTaken >= 1000) ++e.abortedSlow;
  }
  if (f.unixMinute < e.firstMinute) e.firstMinute = f.unixMinute;
  if (f.unixMinute > e.lastMinute) e.lastMinute = f.unixMinute;

  uint32_t date = static_cast<uint32_t>(r.date);
  char key[12];
  for (int i = 0; i < 8; ++i) key[i] = static_cast<char>(hash >> (8 * i));
  for (int i = 0; i < 4; ++i) key[8 + i] = static_cast<char>(date >> (8 * i));
  EndpointDayStats& d = a.endpointDays.FindOrAdd(dayHash, std::string_view(key, sizeof key));
  ++d.requests;
  if (f.statusClass == 5) ++d.serverErrors;
  if (r.hasTimeTaken) {
    d.timeTakenSum += r.timeTaken;
    ++d.timeTakenCount;
  }
  return e.pathClass;
}

// The path class of an endpoint the analysis does not hold, from a table of
// the classes met: classifying every record's path again would cost more.
uint32_t PathClassOf(Analysis& a, std::string_view endpoint, uint64_t hash) {
  uint32_t& known = a.pathClasses.FindOrAdd(hash, endpoint);
  if (known == 0) known = ClassifyPath(endpoint) + 1;
  return known - 1;
}

void AskForEndpoint(RecordSink& sink, const LogRecord& r, const RecordFacts& f, uint64_t dayHash) {
  EndpointRequest request{&r,
                          f.endpointHash,
                          dayHash,
                          static_cast<uint32_t>(sink.endpointTexts.size()),
                          static_cast<uint32_t>(f.endpoint.size()),
                          f.unixMinute,
                          f.pathClass,
                          f.referrerAsked};
  sink.endpointTexts.append(f.endpoint);
  sink.endpoints[KeyPartition(f.endpointHash, sink.partitionCount)].push_back(request);
}

}  // namespace

void AddEndpoint(Analysis& a, const LogRecord& r, RecordFacts& f, const RecordKeys& k) {
  if (k.endpoint.empty()) return;
  f.endpoint = k.endpoint;
  f.endpointHash = k.endpointHash;
  if (a.requests != nullptr) {
    f.pathClass = PathClassOf(a, f.endpoint, f.endpointHash);
    f.referrerAsked = !(a.skip & kSkipReferrers);
    AskForEndpoint(*a.requests, r, f, k.endpointDayHash);
  } else {
    f.pathClass = AddEndpointStats(a, r, f.endpoint, f.endpointHash, k.endpointDayHash,
                                   EndpointFacts{f.statusClass, f.minuteBucket, f.unixMinute});
  }

  if (f.statusClass == 5) AddLineSample(a, kSampleEndpoint5xx, f.endpointHash, r);
  if (f.statusClass == 4) AddLineSample(a, kSampleEndpoint4xx, f.endpointHash, r);
  if (r.hasTimeTaken && r.timeTaken >= 1000) AddLineSample(a, kSampleSlowEndpoint, f.endpointHash, r);
}

void AddEndpointRequests(Analysis& a, const RecordSink& sink, uint8_t part) {
  for (const EndpointRequest& request : sink.endpoints[part]) {
    const LogRecord& r = *request.record;
    const std::string_view endpoint(sink.endpointTexts.data() + request.textOffset, request.textLength);
    const EndpointFacts f{StatusClass(r.status), r.hasTimeTaken ? MinuteBucket(r.timeTaken) : 0,
                          request.unixMinute};
    AddEndpointStats(a, r, endpoint, request.hash, request.dayHash, f);
    if (!request.referrer) continue;
    RecordFacts facts;
    facts.endpoint = endpoint;
    facts.endpointHash = request.hash;
    facts.pathClass = request.pathClass;
    AddReferrer(a, r, facts);
  }
}

}  // namespace tarv
