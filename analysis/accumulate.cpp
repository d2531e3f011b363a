#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "analysis/analysis.h"
#include "analysis/record_facts.h"
#include "core/byte_reader.h"
#include "core/civil.h"
#include "core/hash.h"
#include "core/same_bytes.h"
#include "core/saturating.h"
#include "logs/query/query.h"
#include "logs/requests/recognition.h"
#include "logs/requests/recognition_text.h"

namespace tarv {
namespace {

constexpr uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
constexpr int64_t kOpenSince = std::numeric_limits<int64_t>::min();
constexpr int64_t kOpenUntil = std::numeric_limits<int64_t>::max();
constexpr char kSeparator = 0x1F;

// A real calendar date from 1970-01-01 to 9999-12-31.
bool IsRealDate(int32_t date) {
  if (date < 19700101 || date > 99991231) return false;
  uint32_t year = static_cast<uint32_t>(date) / 10000;
  uint32_t month = static_cast<uint32_t>(date) / 100 % 100;
  uint32_t day = static_cast<uint32_t>(date) % 100;
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kMonthDays[month - 1] + (month == 2 && leap ? 1u : 0u);
}

// The values the accumulation uses as indexes must be in range; a record that
// breaks them (a garbage date above all) is a bad line, never a new day.
bool InRange(const LogRecord& r) {
  return static_cast<uint32_t>(r.time) < kSecondsPerDay && static_cast<uint32_t>(r.status) < kStatusCodes &&
         static_cast<uint32_t>(r.method) < kMethodCount;
}

bool IsUsableRecord(const Analysis& a, const LogRecord& r) {
  // The date of the current day was checked when the day was chosen.
  return InRange(r) &&
         ((a.dayDate != kNoDate && static_cast<uint32_t>(r.date) == a.dayDate) || IsRealDate(r.date));
}

// The first address of an X-Forwarded-For value: leading blanks and '+' are
// skipped, the address ends at ',', '+' or a blank.
std::string_view FirstForwarded(std::string_view value) {
  size_t start = 0;
  while (start < value.size() && (value[start] == ' ' || value[start] == '+')) ++start;
  size_t end = start;
  while (end < value.size() && value[end] != ',' && value[end] != '+' && value[end] != ' ') ++end;
  return value.substr(start, end - start);
}

void SelectDay(Analysis& a, uint32_t date) {
  a.dayDate = date;
  a.dayNumber = DaysFromDate(date);
  if (a.requests != nullptr) return;  // the days are added by the partitions that own them
  const size_t i = a.dayPositions.Find(a.days, date);
  if (i == a.days.size()) {
    a.days.emplace_back(date);
    a.dayNodeCache = {};  // the days may have moved
  }
  a.dayIndex = i;
}

// The partition that owns an hour of a day's series.
uint8_t DayPartition(uint32_t date, uint32_t second, size_t partitions) {
  return KeyPartition(Fmix64(uint64_t{date} * kHoursPerDay + second / 3600), partitions);
}

// A one-entry cached lookup of a text key; the date tags the tables of days.
template <typename Payload>
bool CacheHolds(const KeyCache<Payload>& cache, std::string_view key, uint32_t date) {
  return cache.length == key.size() && cache.date == date && SameBytes(cache.key, key.data(), key.size());
}

// The lookup of a key the cache does not hold, by the key's hash.
template <typename Payload>
Payload& FindOrAddCaching(FlatTable<Payload>& table, KeyCache<Payload>& cache, std::string_view key, uint32_t date,
                          uint64_t hash) {
  Payload& payload = table.FindOrAdd(hash, key);
  if (key.size() <= kKeyCacheBytes) {
    std::memcpy(cache.key, key.data(), key.size());
    cache.length = static_cast<uint32_t>(key.size());
    cache.date = date;
    cache.hash = hash;
    cache.payload = &payload;
  } else {
    cache = {};
  }
  return payload;
}

template <typename Payload>
Payload& CachedFindOrAdd(FlatTable<Payload>& table, KeyCache<Payload>& cache, std::string_view key,
                         uint32_t date, uint64_t& hash) {
  if (CacheHolds(cache, key, date)) {
    hash = cache.hash;
    return *cache.payload;
  }
  hash = HashBytes(key);
  return FindOrAddCaching(table, cache, key, date, hash);
}

void AddGroupRecord(GroupStats& g, const LogRecord& r, const RecordFacts& f) {
  ++g.requests;
  ++g.classes[f.statusClass];
  if (r.hasTimeTaken) {
    AddCapped(g.timeTakenSum, r.timeTaken);
    ++g.timeTakenCount;
    ++g.latency[f.minuteBucket];
  }
  if (r.hasBytesSent) AddCapped(g.bytesOut, r.bytesSent);
}

void AddGroupRecord(FlatTable<GroupStats>& table, KeyCache<GroupStats>& cache, std::string_view key,
                    const LogRecord& r, const RecordFacts& f) {
  uint64_t hash;
  AddGroupRecord(CachedFindOrAdd(table, cache, key, 0, hash), r, f);
}

// What a counted record adds to its day's series.
DayRequest DayRequestOf(const LogRecord& r, const RecordFacts& f, uint32_t node) {
  DayRequest q{};
  q.second = static_cast<uint32_t>(r.time);
  q.statusClass = static_cast<uint8_t>(f.statusClass);
  q.node = node;
  if (r.hasTimeTaken) {
    q.flags |= kDayHasTimeTaken;
    q.minuteBucket = static_cast<uint8_t>(f.minuteBucket);
    // Past a day it starts at midnight all the same.
    const uint64_t duration = r.timeTaken / 1000 + (r.timeTaken % 1000 != 0);
    q.duration = duration < kSecondsPerDay ? static_cast<uint32_t>(duration) : kSecondsPerDay;
  }
  if (r.hasBytesSent) {
    q.flags |= kDayHasBytesSent;
    q.bytesSent = r.bytesSent;
  }
  if (r.hasBytesReceived) {
    q.flags |= kDayHasBytesReceived;
    q.bytesReceived = r.bytesReceived;
  }
  if (!f.client.empty()) {
    q.flags |= kDayHasClient;
    q.clientHash = f.clientHash;
  }
  return q;
}

void AddDaySeries(DayStats& day, const DayRequest& q) {
  const uint32_t second = q.second;
  const uint32_t minute = second / 60;
  ++day.requestsPerSecond[second];
  if (q.flags & kDayHasTimeTaken) ++day.latencyMinutes[minute][q.minuteBucket];
  // Taken to end at its logged second and to start d seconds before, not
  // before midnight of its day.
  const uint32_t start = q.duration >= second ? 0 : second - q.duration;
  ++day.concurrencyDeltas[start];
  --day.concurrencyDeltas[second + 1];
  if (q.flags & kDayHasBytesSent) day.bytesOutMinutes[minute] += q.bytesSent;
  if (q.flags & kDayHasBytesReceived) day.bytesInMinutes[minute] += q.bytesReceived;
}

void AddStatusCombo(Analysis& a, const LogRecord& r) {
  const uint64_t key = StatusKey(r.status, r.substatus, r.win32Status);
  // Fmix64 maps keys to hashes one to one, and every entry is stored under
  // its key's (a summary's reader checks that too), so an equal hash is an
  // equal key: the key bytes are made only for a new entry.
  const uint64_t hash = Fmix64(key);
  char bytes[8];
  StatusComboStats& s = a.statusCombos.FindOrAddByHash(hash, [&] {
    StoreLittleEndian(bytes, key);
    return std::string_view(bytes, 8);
  });
  ++s.requests;
  // Its status gives the class: no errors.
  if (!(a.skip & kSkipRowDays)) a.statusComboDays.Add(hash, static_cast<int32_t>(a.dayNumber), 0);
  if (r.status >= 400) AddLineSample(a, kSampleStatusCombo, key, r);
  if (r.hasTimeTaken) {
    AddCapped(s.timeTakenSum, r.timeTaken);
    ++s.timeTakenCount;
  }
}

// The client's own state of a record: its ClientStats and, for a 404, its
// risk; true when the record's line is a sample of the client's errors.
bool AddClientStats(Analysis& a, std::string_view client, uint64_t hash, uint32_t unixMinute, int32_t status,
                    uint64_t bytesSent) {
  const uint32_t statusClass = StatusClass(status);
  ClientStats& c = a.clients.FindOrAdd(hash, client);
  if (!(a.skip & kSkipRowDays)) {
    const uint32_t day = unixMinute / kMinutesPerDay;
    if (c.openDay != day) MoveClientDay(c, hash, day, a.clientDays, a.openClientDays);
  }
  ++c.requests;
  if (statusClass == 4) ++c.clientErrors;
  if (statusClass == 5) ++c.serverErrors;
  AddCapped(c.bytesOut, bytesSent);
  if (unixMinute < c.firstMinute) c.firstMinute = unixMinute;
  if (unixMinute > c.lastMinute) c.lastMinute = unixMinute;
  if (c.currentMinute != unixMinute) {
    c.currentMinute = unixMinute;
    c.currentMinuteRequests = 1;
  } else {
    ++c.currentMinuteRequests;
  }
  if (c.currentMinuteRequests > c.peakPerMinute) c.peakPerMinute = c.currentMinuteRequests;
  // While every request is in the current run, that run is the first one.
  if (c.currentMinuteRequests == c.requests) {
    c.firstRunMinute = c.currentMinute;
    c.firstRunRequests = c.currentMinuteRequests;
  }

  if (status == 404) ++a.clientRisk.FindOrAdd(hash, client).notFound;
  return statusClass == 4 || statusClass == 5;
}

void AddClient(Analysis& a, const LogRecord& r, RecordFacts& f, const RecordKeys& k) {
  if (k.client.empty()) return;
  f.client = k.client;
  f.clientHash = k.clientHash;

  HllAdd(a.clientSketch, f.clientHash);
  if (a.clientsElsewhere) {
    f.clientNote = kClientCounted;
    return;
  }
  if (AddClientStats(a, f.client, f.clientHash, f.unixMinute, r.status, r.hasBytesSent ? r.bytesSent : 0)) {
    AddLineSample(a, kSampleClientError, f.clientHash, r);
  }
}

void AddUserAgent(Analysis& a, const LogRecord& r, RecordFacts& f, const RecordKeys& k) {
  if (k.agent.empty()) return;
  const uint64_t agentHash = k.agentHash;
  UserAgentStats& u = a.userAgents.FindOrAdd(agentHash, k.agent);
  ++u.requests;
  if (f.statusClass == 4) ++u.clientErrors;
  if (f.statusClass == 5) ++u.serverErrors;
  if (!(a.skip & kSkipRowDays)) {
    a.userAgentDays.Add(agentHash, static_cast<int32_t>(f.unixMinute / kMinutesPerDay), f.statusClass);
  }
  if (r.hasBytesSent) AddCapped(u.bytesOut, r.bytesSent);
  f.userAgent = &u;
  if (f.clientHash != 0) {
    uint64_t period = static_cast<uint64_t>(f.t / 1800);
    HllAdd(a.sessionSketch, Fmix64(period * kGolden ^ std::rotr(agentHash, 47) ^ f.clientHash));
  }
}

}  // namespace

// A referrer of at most 64 bytes is split from the masks of its ':', '/' and
// '?' or '#' bytes, a longer one by searching each part's end in turn.
ReferrerParts SplitReferrer(std::string_view referer) {
  if (referer.size() < 3) return {};
  using recognition::Equal16;
  size_t hostStart, hostEnd, pathEnd;
  if (referer.size() <= recognition::kMaskBytes) {
    const auto [colons, slashes, queries] =
        recognition::WindowMasks<3>(referer.data(), referer.size(), [](__m128i v) {
          return recognition::Marks<3>{
              {Equal16(v, ':'), Equal16(v, '/'), _mm_or_si128(Equal16(v, '?'), Equal16(v, '#'))}};
        });
    const uint64_t schemes = colons & (slashes >> 1) & (slashes >> 2);
    if (schemes == 0) return {};
    auto from = [](size_t i) { return i < 64 ? ~uint64_t{0} << i : 0; };
    auto first = [&referer](uint64_t mask) {
      return mask != 0 ? static_cast<size_t>(std::countr_zero(mask)) : referer.size();
    };
    hostStart = static_cast<size_t>(std::countr_zero(schemes)) + 3;
    hostEnd = first((slashes | queries) & from(hostStart));
    pathEnd = first(queries & from(hostEnd));
  } else {
    const size_t scheme = referer.find("://");
    if (scheme == std::string_view::npos) return {};
    hostStart = scheme + 3;
    hostEnd = recognition::FindFirst(referer, hostStart, [](__m128i v) {
      return _mm_or_si128(_mm_or_si128(Equal16(v, '/'), Equal16(v, '?')), Equal16(v, '#'));
    });
    if (hostEnd == std::string_view::npos) hostEnd = referer.size();
    pathEnd = recognition::FindFirst(
        referer, hostEnd, [](__m128i v) { return _mm_or_si128(Equal16(v, '?'), Equal16(v, '#')); });
    if (pathEnd == std::string_view::npos) pathEnd = referer.size();
  }
  if (hostEnd == hostStart) return {};
  const std::string_view path = referer.substr(hostEnd, pathEnd - hostEnd);
  return {referer.substr(hostStart, hostEnd - hostStart), path.empty() ? std::string_view("/") : path};
}

std::string_view ReferrerPathKey(std::string_view path, std::span<char> buffer) {
  return NormalizeEndpoint(Cut(path, 1000), buffer);
}

void AddReferrerLink(Analysis& a, const ReferrerLink& link) {
  const uint64_t linkHash = ReferrerLinkHash(link.hostHash, link.pathHash, link.endpointHash);
  // Entries match on their key, as in every other table: the link hash is
  // made from public hashes, so request lines could choose links that share
  // one. The key is host, path, a separator and endpoint, cut to 3,072 bytes.
  static constexpr char kSeparatorText[1] = {kSeparator};
  const std::string_view h = Cut(link.host, 500);
  const std::string_view p = Cut(link.path, 1536 - h.size());
  const std::string_view e = Cut(link.endpoint, 3072 - 1 - h.size() - p.size());
  const std::array<std::string_view, 4> key{h, p, std::string_view(kSeparatorText, 1), e};
  ++a.referrerLinks.FindOrAddJoined(linkHash, key);
  if (link.status == 404) ++a.brokenLinks.FindOrAddJoined(linkHash, key);
}

void AddReferrer(Analysis& a, const LogRecord& r, const RecordFacts& f, const RecordKeys& k) {
  ReferrerParts parts;
  std::string_view host;
  uint64_t hostHash;
  char hostBuffer[kTextBuffer];
  ReferrerStats* s;
  if (k.referrerFound) {
    host = k.referrerHost;
    if (host.empty()) return;
    hostHash = k.referrerHostHash;
    s = CacheHolds(a.referrerCache, host, 0) ? a.referrerCache.payload
                                              : &FindOrAddCaching(a.referrerHosts, a.referrerCache, host, 0, hostHash);
  } else {
    parts = SplitReferrer(r.referer.view());
    if (parts.host.empty()) return;
    host = MaskCardDigits(parts.host, hostBuffer);
    s = &CachedFindOrAdd(a.referrerHosts, a.referrerCache, host, 0, hostHash);
  }
  ++s->requests;
  if (f.pathClass & kPathStatic) ++s->toStatic;

  if (f.endpoint.empty() || (f.pathClass & kPathStatic)) return;
  if (k.linkFound) {
    AddReferrerLink(a, ReferrerLink{host, hostHash, k.referrerPath, k.referrerPathHash, f.endpoint, f.endpointHash,
                                    r.status});
    return;
  }
  // Found ahead without its link: the endpoint was taken for a static one.
  if (k.referrerFound) parts = SplitReferrer(r.referer.view());
  char pathBuffer[kReferrerPathBuffer];
  const std::string_view refPath = ReferrerPathKey(parts.path, pathBuffer);
  AddReferrerLink(a, ReferrerLink{host, hostHash, refPath, HashBytes(refPath), f.endpoint, f.endpointHash, r.status});
}

namespace {

// The node a record names: the computer name, else the server's address.
std::string_view NodeText(const LogRecord& r) {
  return !r.computerName.empty() ? r.computerName.view() : r.serverIp.view();
}

// The node a record is counted under: its text with card numbers masked.
std::string_view NodeKey(const LogRecord& r, std::span<char> buffer) { return MaskCardDigits(NodeText(r), buffer); }

// The day's series of a record: requests per minute and class, the series of
// seconds, minutes and hours, its client in the day's sketches, its node's
// minutes (series, null when it names no node).
void AddDayRecord(const Analysis& a, DayStats& day, const DayRequest& q, NodeSeries* series) {
  const uint32_t cell = q.second / 60 * kStatusClasses + q.statusClass;
  ++day.statusMinutes[cell];
  if (!(a.skip & kSkipDaySeries)) {
    AddDaySeries(day, q);
    if (q.flags & kDayHasClient) {
      HllAdd(day.clientSketch, q.clientHash);
      HourRegisterAdd(day.hourRegisters, q.second / 3600, q.clientHash);
    }
  }
  if (series != nullptr) ++series->counts[cell];
}

// The groups of the servers a record names but its node, whose group the
// caller adds to.
void AddServers(Analysis& a, const LogRecord& r, const RecordFacts& f) {
  if (r.port >= 0) {
    if (r.port != a.portCache.port) {
      uint16_t port = static_cast<uint16_t>(r.port);
      char key[2] = {static_cast<char>(port & 0xFF), static_cast<char>(port >> 8)};
      a.portCache.counter = &a.ports.FindOrAdd(Fmix64(uint64_t{port} + 1), std::string_view(key, 2));
      a.portCache.port = r.port;
    }
    ++*a.portCache.counter;
  }
  uint64_t hash;
  char buffer[kTextBuffer];
  if (!r.protocolVersion.empty()) {
    ++CachedFindOrAdd(a.protocolVersions, a.versionCache, MaskCardDigits(r.protocolVersion.view(), buffer), 0,
                      hash);
  }
  if (!r.siteName.empty()) {
    AddGroupRecord(a.sites, a.siteCache, MaskCardDigits(r.siteName.view(), buffer), r, f);
  }
  if (!r.host.empty()) AddGroupRecord(a.hosts, a.hostCache, MaskCardDigits(r.host.view(), buffer), r, f);
}

// The client a record is counted under: the logged one, else the first
// forwarded address, else the address, with card numbers masked.
std::string_view ClientKey(const LogRecord& r, std::span<char> buffer, uint64_t& hash) {
  std::string_view client;
  if (!r.client.empty()) {
    client = r.client.view();
  } else if (!r.forwardedFor.empty()) {
    client = FirstForwarded(r.forwardedFor.view());
  } else {
    client = r.clientIp.view();
  }
  if (client.empty()) return client;
  const std::string_view masked = MaskCardDigits(client, buffer);
  hash = r.clientHash != 0 && masked.data() == client.data() ? r.clientHash : HashBytes(masked);
  return masked;
}

void PrepareRecordKeys(const Analysis& a, const LogRecord& r, RecordKeys& k) {
  k.referrerFound = false;
  k.linkFound = false;
  k.sampleCount = 0;
  if (a.search != nullptr) return;
  k.endpoint = {};
  if (!(a.skip & kSkipEndpoints) && !r.uriStem.empty()) {
    k.endpoint = NormalizeEndpoint(r.uriStem.view(), k.endpointBuffer);
    k.endpointHash = HashBytes(k.endpoint);
  }
  k.client = {};
  if (!(a.skip & kSkipClients)) {
    k.client = ClientKey(r, k.clientBuffer, k.clientHash);
  }
  k.agent = {};
  if (!(a.skip & kSkipUserAgents) && !r.userAgent.empty()) {
    k.agent = MaskCardDigits(r.userAgent.view(), k.agentBuffer);
    k.agentHash = HashBytes(k.agent);
  }
  // The lines of most errors are kept under their client's and endpoint's
  // sample keys, far apart in the samples.
  const uint32_t statusClass = StatusClass(r.status);
  if ((statusClass == 4 || statusClass == 5) && a.requests == nullptr && !(a.skip & kSkipSamples)) {
    if (!k.client.empty() && !a.clientsElsewhere) {
      k.sampleKeys[k.sampleCount++] = SampleKey(kSampleClientError, k.clientHash);
    }
    if (!k.endpoint.empty()) {
      k.sampleKeys[k.sampleCount++] =
          SampleKey(statusClass == 5 ? kSampleEndpoint5xx : kSampleEndpoint4xx, k.endpointHash);
    }
  }
}

// The record's referrer, split and keyed ahead of its additions. The
// endpoint's slot, asked for before, tells whether the endpoint is a static
// one, which takes no link.
void PrepareReferrer(const Analysis& a, const LogRecord& r, RecordKeys& k) {
  if (a.search != nullptr || a.requests != nullptr || (a.skip & kSkipReferrers)) return;
  const ReferrerParts parts = SplitReferrer(r.referer.view());
  k.referrerFound = true;
  k.referrerHost = parts.host;
  if (parts.host.empty()) return;
  k.referrerHost = MaskCardDigits(parts.host, k.referrerHostBuffer);
  k.referrerHostHash =
      CacheHolds(a.referrerCache, k.referrerHost, 0) ? a.referrerCache.hash : HashBytes(k.referrerHost);
  if (k.endpoint.empty()) return;
  const EndpointStats* endpoint = a.endpoints.GuessAtProbeStart(k.endpointHash);
  if (endpoint != nullptr && endpoint->requests != 0 && (endpoint->pathClass & kPathStatic)) return;
  k.referrerPath = ReferrerPathKey(parts.path, k.referrerPathBuffer);
  k.referrerPathHash = HashBytes(k.referrerPath);
  k.linkFound = true;
  k.linkHash = ReferrerLinkHash(k.referrerHostHash, k.referrerPathHash, k.endpointHash);
  // The link is known only now, after the other slots were asked for: its
  // slot is asked for here, its key with the other keys.
  a.referrerLinks.PrefetchSlot(k.linkHash);
  if (r.status == 404) a.brokenLinks.PrefetchSlot(k.linkHash);
}

// The slot of an endpoint is long, and its addition writes one entry of the
// latency histogram: the slot's lines before the histogram and that entry's
// are asked for. Lines asked for in vain keep those of other lookups waiting.
void PrefetchEndpointSlot(const FlatTable<EndpointStats>& endpoints, uint64_t hash, const LogRecord& r) {
  using Slot = FlatTable<EndpointStats>::Slot;
  constexpr size_t kLatency = offsetof(Slot, payload) + offsetof(EndpointStats, latency);
  endpoints.PrefetchSlot(hash, kLatency);
  if (r.hasTimeTaken) {
    endpoints.PrefetchSlotBytes(hash, kLatency + MinuteBucket(r.timeTaken) * sizeof(uint32_t), sizeof(uint32_t));
  }
}

// A step of the lookups a record's additions will make.
void PrefetchLookups(const Analysis& a, const LogRecord& r, const RecordKeys& k, LookupStep step) {
  if (a.search != nullptr) return;
  if (!k.client.empty() && !a.clientsElsewhere) {
    PrefetchLookup(a.clients, k.clientHash, step);
    if (r.status == 404) PrefetchLookup(a.clientRisk, k.clientHash, step);
  }
  for (uint32_t i = 0; i < k.sampleCount; ++i) {
    if (step == LookupStep::kSlot) {
      PrefetchSampleSlot(a, k.sampleKeys[i]);
    } else {
      PrefetchSampleEntry(a, k.sampleKeys[i]);
    }
  }
  // A link is found after the slots were asked for, and its slot with it.
  if (k.linkFound && step == LookupStep::kKey) {
    a.referrerLinks.PrefetchKey(k.linkHash);
    if (r.status == 404) a.brokenLinks.PrefetchKey(k.linkHash);
  }
  if (!k.agent.empty()) PrefetchLookup(a.userAgents, k.agentHash, step);
  if (k.endpoint.empty()) return;
  if (a.requests != nullptr) {
    PrefetchLookup(a.endpointIds.met, k.endpointHash, step);
  } else if (step == LookupStep::kSlot) {
    PrefetchEndpointSlot(a.endpoints, k.endpointHash, r);
    PrefetchLookup(a.endpointDays, EndpointDayHash(static_cast<uint32_t>(r.date), k.endpointHash), step);
  } else {
    PrefetchLookup(a.endpoints, k.endpointHash, step);
    PrefetchLookup(a.endpointDays, EndpointDayHash(static_cast<uint32_t>(r.date), k.endpointHash), step);
  }
}

// What a record adds to its client's own state, for the analysis that owns
// the client; the record's line only where the owner may keep it as a sample
// (of a client error or a failed login).
void AskForClient(const Analysis& a, RecordSink& sink, const LogRecord& r, const RecordFacts& f) {
  const bool sampled = (f.statusClass == 4 || f.statusClass == 5 || (f.clientNote & kClientLoginFailure)) &&
                       !r.line.empty() && !(a.skip & kSkipSamples);
  const ClientRequest request{f.clientHash,
                              r.hasBytesSent ? r.bytesSent : 0,
                              static_cast<uint32_t>(sink.clientTexts.size()),
                              static_cast<uint32_t>(f.client.size()),
                              f.unixMinute,
                              sampled ? sink.LineIndex(SinkLineOf(r)) : kNoLine,
                              static_cast<uint16_t>(r.status),
                              f.clientNote};
  sink.clientTexts.append(f.client);
  std::vector<ClientRequest>& requests = sink.clients[KeyPartition(f.clientHash, sink.partitionCount)];
  requests.push_back(request);
  PrefetchAppends(requests);
}

// Leaves a counted record's day request for the owner of its hour.
void AskForDay(RecordSink& sink, uint32_t date, uint8_t partition, const DayRequest& q) {
  if (sink.dayRuns.empty() || sink.dayRuns.back().partition != partition || sink.dayRuns.back().date != date) {
    sink.dayRuns.push_back(DayRun{static_cast<uint32_t>(sink.days.size()), date, partition});
  }
  sink.days.push_back(q);
  PrefetchAppends(sink.days);
}

// Adds one record.
void AddPreparedRecord(Analysis& a, const LogRecord& r, const RecordKeys& k, SinkLookups* lookups) {
  if (!IsUsableRecord(a, r)) {
    ++a.lines;
    ++a.badLines;
    return;
  }
  const uint32_t date = static_cast<uint32_t>(r.date);
  const uint32_t second = static_cast<uint32_t>(r.time);

  if (a.since != kOpenSince || a.until != kOpenUntil) {
    if (date != a.windowDate) {
      a.windowDate = date;
      a.windowDays = DaysFromDate(date);
    }
    int64_t t = a.windowDays * kSecondsPerDay + second;
    if (t < a.since || t > a.until) {
      ++a.outsideWindow;
      a.afterWindow += t > a.until;
      return;
    }
  }
  ++a.lines;

  if (a.search != nullptr) {
    if (MatchQuery(*a.search, r)) CollectSearchHit(a, r);
    return;
  }

  if (!(a.skip & kSkipFieldCounts)) {
    if (r.fieldMask != a.presenceMask) {
      FlushFieldPresence(a);
      a.presenceMask = r.fieldMask;
    }
    ++a.presencePending;
  }

  if (date != a.dayDate) SelectDay(a, date);

  RecordFacts f;
  f.t = a.dayNumber * kSecondsPerDay + second;
  if (a.lastTime == kNoTime) {
    if (a.firstTime == kNoTime) a.firstTime = f.t;
  } else if (f.t + 60 < a.lastTime) {
    ++a.outOfOrder;
  }
  a.lastTime = f.t;
  f.unixMinute = static_cast<uint32_t>(f.t / 60);
  f.minuteOfDay = second / 60;
  f.statusClass = StatusClass(r.status);
  if (f.statusClass == 5 || (r.hasTimeTaken && r.timeTaken >= 2000)) {
    AddLineSample(a, kSampleMinute, f.unixMinute, r);
  }

  ++a.statusCounts[r.status];
  ++a.methodCounts[r.method];

  if (r.hasTimeTaken) {
    f.minuteBucket = MinuteBucket(r.timeTaken);
    AddCapped(a.timeTakenSum, r.timeTaken);
    ++a.timeTakenCount;
    ++a.responseTimes[ResponseTimeBucket(r.timeTaken)];
  }
  if (r.hasBytesSent) {
    AddCapped(a.bytesOutSum, r.bytesSent);
    ++a.bytesOutCount;
  }
  if (r.hasBytesReceived) {
    AddCapped(a.bytesInSum, r.bytesReceived);
    ++a.bytesInCount;
  }

  if (!(a.skip & kSkipStatusCombos)) AddStatusCombo(a, r);
  if (!(a.skip & kSkipClients)) AddClient(a, r, f, k);
  if (!(a.skip & kSkipUserAgents)) AddUserAgent(a, r, f, k);
  if (!(a.skip & kSkipEndpoints)) AddEndpoint(a, r, f, k, lookups);
  if (!(a.skip & kSkipReferrers) && !f.referrerAsked) AddReferrer(a, r, f, k);
  if ((a.skip & (kSkipQuery | kSkipSecurity)) != (kSkipQuery | kSkipSecurity)) AddQueryAndSecurity(a, r, f);
  if (!(a.skip & kSkipServers)) AddServers(a, r, f);
  if (lookups != nullptr) {
    const uint32_t node = (a.skip & kSkipServers) ? kNoKey : lookups->nodes.Of(NodeText(r));
    if (node != kNoKey) AddGroupRecord(lookups->nodeGroups.Find(a.nodes, node, a.requests->nodes[node]), r, f);
    AskForDay(*a.requests, date, DayPartition(date, second, a.requests->partitionCount), DayRequestOf(r, f, node));
  } else {
    char nodeBuffer[kTextBuffer];
    const std::string_view node = (a.skip & kSkipServers) ? std::string_view() : NodeKey(r, nodeBuffer);
    DayStats& day = a.days[a.dayIndex];
    NodeSeries* series = nullptr;
    if (!node.empty()) {
      AddGroupRecord(a.nodes, a.nodeCache, node, r, f);
      uint64_t hash;
      series = &CachedFindOrAdd(day.nodeMinutes, a.dayNodeCache, node, day.date, hash);
    }
    AddDayRecord(a, day, DayRequestOf(r, f, kNoKey), series);
  }
  if (f.clientNote & kClientCounted) AskForClient(a, *a.requests, r, f);
}

// Each merge step builds its table beside the parts it replaces until it
// frees them: more steps at once hold more of both, for little time gained.
constexpr int32_t kSplitMergeThreads = 4;

}  // namespace

void SplitRest(Analysis& rest) { rest.clientsElsewhere = true; }

namespace {

// An owner's room in a budget whose entries all count kSampleEntryBytes (no
// texts kept): the number of its keys among those one pass keeps is that of
// a draw with chance 1/partitions per key, so its share and eight standard
// deviations beyond hold them but for a chance below 1e-14.
uint64_t OwnerRoomOfFixedEntries(uint64_t budget, size_t partitions) {
  const double entries = static_cast<double>(budget / kSampleEntryBytes);
  const double chance = 1.0 / static_cast<double>(partitions);
  const double room = entries * chance + 8 * std::sqrt(entries * chance * (1 - chance)) + 1;
  return std::min(budget, static_cast<uint64_t>(std::ceil(room)) * kSampleEntryBytes);
}

}  // namespace

void SplitOwner(Analysis& owner, size_t partitions) {
  // Each owner keeps its share of the sample keys within room for its part
  // of the keys one pass keeps, in an index that starts at its share.
  if (owner.keepLineText) {
    // Entries with texts count unlike bytes: twice the share.
    owner.sampleBudget = std::min(kSampleBudget, 2 * kSampleBudget / partitions);
    owner.loginSampleBudget = std::min(kLoginSampleBudget, 2 * kLoginSampleBudget / partitions);
  } else {
    owner.sampleBudget = OwnerRoomOfFixedEntries(kSampleBudget, partitions);
    owner.loginSampleBudget = OwnerRoomOfFixedEntries(kLoginSampleBudget, partitions);
  }
  owner.sampleIndexSlots = std::max(kMinSampleIndexSlots, std::bit_floor(kSampleIndexSlots / partitions));
}

void MergeSplit(Analysis& out, std::span<Analysis* const> rests, std::span<Analysis* const> owners) {
  // The heap's pages freed with the scan's blocks stay with the heap, for the
  // merge's own allocations: giving them back took a system call and a flush
  // of every core's address translations per freed stretch, which on a
  // virtual machine cost the merge about as much as all its own work.
  // The owners each kept their lowest keys within twice their share of the
  // budgets; of those, the ones a single pass keeps, before the merge, which
  // would otherwise gather all of them first. The rests left every sample to
  // the owners.
  const TrimmedOwners trimmed = TrimOwnersToBudgets(owners, rests.size() - 1);
  out = std::move(*rests[0]);
  std::vector<Analysis*> others(rests.begin() + 1, rests.end());
  others.insert(others.end(), owners.begin(), owners.end());
  MergeAnalyses(out, others, std::min(static_cast<int32_t>(rests.size()), kSplitMergeThreads), true);
  SettleTrimmedOwners(out, trimmed);
  out.clientsElsewhere = false;
  out.requests = nullptr;
  std::exchange(out.endpointIds, {});  // destroyed: an empty table assigned would keep its key arena
}

// The day series of the counted records whose hours partition part owns.
void AddDayRecords(Analysis& a, const RecordSink& sink, uint8_t part) {
  KeySlots<NodeSeries> series;
  for (size_t run = 0; run < sink.dayRuns.size(); ++run) {
    if (sink.dayRuns[run].partition != part) continue;
    if (sink.dayRuns[run].date != a.dayDate) {
      const size_t days = a.days.size();
      SelectDay(a, sink.dayRuns[run].date);
      if (a.days.size() != days) series = {};  // the days have moved
    }
    DayStats& day = a.days[a.dayIndex];
    const size_t end = run + 1 < sink.dayRuns.size() ? sink.dayRuns[run + 1].start : sink.days.size();
    for (size_t i = sink.dayRuns[run].start; i < end; ++i) {
      const DayRequest& q = sink.days[i];
      NodeSeries* node = q.node == kNoKey ? nullptr : &series.Find(day.nodeMinutes, q.node, sink.nodes[q.node]);
      AddDayRecord(a, day, q, node);
    }
  }
}

// The clients' own state of the records whose clients partition part owns.
void AddClientRequests(Analysis& a, const RecordSink& sink, uint8_t part) {
  static const SinkLine kNone;  // of a request that can give no sample line
  const std::vector<ClientRequest>& requests = sink.clients[part];
  for (size_t i = 0; i < requests.size(); ++i) {
    PrefetchRequestsAhead(requests, i, [&](const ClientRequest& ahead, LookupStep step) {
      PrefetchLookup(a.clients, ahead.hash, step);
      if (ahead.status == 404 || (ahead.note & (kClientAttack | kClientSensitive | kClientLogin))) {
        PrefetchLookup(a.clientRisk, ahead.hash, step);
      }
    });
    const ClientRequest& q = requests[i];
    const std::string_view client(sink.clientTexts.data() + q.textOffset, q.textLength);
    const SinkLine& line = q.line == kNoLine ? kNone : sink.lines[q.line];
    if (AddClientStats(a, client, q.hash, q.unixMinute, q.status, q.bytesSent)) {
      AddLineSample(a, kSampleClientError, q.hash, line);
    }
    if (q.note & kClientAttack) ++a.clientRisk.FindOrAdd(q.hash, client).attackHits;
    if (q.note & kClientSensitive) ++a.clientRisk.FindOrAdd(q.hash, client).sensitiveHits;
    if (q.note & kClientLogin) {
      RecordFacts f;
      f.client = client;
      f.clientHash = q.hash;
      f.unixMinute = q.unixMinute;
      AddLoginAttempt(a, line, f, (q.note & kClientLoginPost) != 0, (q.note & kClientLoginFailure) != 0,
                      (q.note & kClientLoginSuccess) != 0);
    }
  }
}

void AddOwnedRecords(Analysis& a, const RecordSink& sink, uint8_t part) {
  AddClientRequests(a, sink, part);
  AddDayRecords(a, sink, part);
  AddEndpointRequests(a, sink, part);
  AddSampleRequests(a, sink.samples[part], sink.lines);
}

bool CountedTime(const Analysis& a, const LogRecord& r, CountedDay& day, int64_t& t) {
  if (!InRange(r)) return false;
  const uint32_t date = static_cast<uint32_t>(r.date);
  // A fresh day holds date 0, which is no real date.
  if (date != day.date || date == 0) {
    if (!IsRealDate(r.date)) return false;
    day = {date, DaysFromDate(date)};
  }
  t = day.number * kSecondsPerDay + r.time;
  return t >= a.since && t <= a.until;
}

void AddRecord(Analysis& a, const LogRecord& r) { AddRecords(a, std::span<const LogRecord>(&r, 1)); }

void AddRecords(Analysis& a, std::span<const LogRecord> records) {
  // The big tables' lookups wait on memory, and a prefetch holds the
  // processor up much as a load does, until its line is in: the lookups of a
  // group of records are asked for together, so that their waits overlap.
  // First every record's keys are prepared, then its slots asked for, then,
  // the slots being in, its key texts, and then the records are added.
  constexpr size_t kGroup = 16;
  RecordKeys keys[kGroup];
  std::optional<SinkLookups> lookups;
  if (a.requests != nullptr) lookups.emplace(*a.requests);
  SinkLookups* sinkLookups = lookups ? &*lookups : nullptr;
  for (size_t start = 0; start < records.size(); start += kGroup) {
    const std::span<const LogRecord> group = records.subspan(start, std::min(kGroup, records.size() - start));
    for (size_t i = 0; i < group.size(); ++i) PrepareRecordKeys(a, group[i], keys[i]);
    for (size_t i = 0; i < group.size(); ++i) PrefetchLookups(a, group[i], keys[i], LookupStep::kSlot);
    for (size_t i = 0; i < group.size(); ++i) PrepareReferrer(a, group[i], keys[i]);
    for (size_t i = 0; i < group.size(); ++i) PrefetchLookups(a, group[i], keys[i], LookupStep::kKey);
    for (size_t i = 0; i < group.size(); ++i) AddPreparedRecord(a, group[i], keys[i], sinkLookups);
  }
}

}  // namespace tarv
