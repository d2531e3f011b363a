#pragma once

// The aggregate every parsed log line is added to: counters, fixed arrays,
// per-day series, keyed tables, distinct-count sketches and a bounded store of
// sample lines. One per file or chunk, merged into a total, finished, then
// read by the report and the summary file.

#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/client_days.h"
#include "analysis/endpoint_ids.h"
#include "analysis/histograms.h"
#include "analysis/hll.h"
#include "analysis/payloads.h"
#include "analysis/row_day_table.h"
#include "analysis/samples.h"
#include "core/date_index.h"
#include "core/flat_table.h"
#include "core/hash.h"
#include "core/paged_array.h"
#include "logs/httperr/httperr.h"
#include "logs/requests/endpoint_keys.h"
#include "logs/scan.h"

namespace tarv {

// Bits of Analysis::skip; a set bit turns a group off.
enum AnalysisSkip : uint32_t {
  kSkipDaySeries = 1,      // per-second, concurrency, minute latency and bytes, day sketches
  kSkipStatusCombos = 2,   // statusCombos
  kSkipClients = 4,        // clients, clientRisk, client input of both sketches
  kSkipUserAgents = 8,     // userAgents, sessionSketch
  kSkipEndpoints = 16,     // endpoints, endpointDays, the record's path class
  kSkipReferrers = 32,     // referrerHosts, referrerLinks, brokenLinks
  kSkipQuery = 64,         // query parameters and card numbers
  kSkipSecurity = 128,     // attacks, sensitive and admin paths, logins, users
  kSkipServers = 256,      // ports, protocolVersions, nodes, sites, hosts, day node series
  kSkipFieldCounts = 512,  // fieldCounts
  kSkipSamples = 1024,     // sample lines
  kSkipRowDays = 2048,     // clientDays, userAgentDays, statusComboDays: only a summary needs them
};

inline constexpr uint32_t kNoDate = 0xFFFFFFFF;
inline constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();
inline constexpr uint32_t kStatusCodes = 1000;
inline constexpr uint32_t kMinutesPerDay = 1440;
inline constexpr uint32_t kSecondsPerDay = 86400;
inline constexpr uint32_t kHoursPerDay = 24;

// Status, substatus and win32 status in one key; an absent substatus or win32
// status (-1) contributes 0.
constexpr uint64_t StatusKey(int32_t status, int32_t substatus, int32_t win32Status) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(status)) << 48) |
         (static_cast<uint64_t>(static_cast<uint16_t>(substatus + 1)) << 32) |
         static_cast<uint32_t>(win32Status + 1);
}

// A status key as stored in the statusCombos table: its 8 bytes,
// little-endian. A key of another length reads as 0.
inline uint64_t StatusKeyOf(std::string_view bytes) {
  if (bytes.size() != 8) return 0;
  uint64_t key = 0;
  for (int i = 7; i >= 0; --i) key = key << 8 | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
  return key;
}

// The status class of a status: status / 100, capped at 5.
constexpr uint32_t StatusClass(int32_t status) {
  int32_t c = status / 100;
  return c < 0 ? 0 : (c > 5 ? 5 : static_cast<uint32_t>(c));
}

// One UTC date. The series are kept in pages that are allocated on their first
// write, so a day costs memory in proportion to the hours and minutes that
// hold traffic, not the length of a whole day.
struct DayStats {
  // Most days name a node or two: their node table starts small.
  explicit DayStats(uint32_t date = 0) : date(date), nodeMinutes(4) {}

  uint32_t date;  // yyyymmdd
  // Pages of at most 256 bytes: a minute that holds a request costs about
  // that much in each series it fills.
  // Requests per minute and status class (index minute x 6 + class), ten
  // minutes a page.
  PagedArray<uint32_t, size_t{kMinutesPerDay} * kStatusClasses, 10 * kStatusClasses> statusMinutes;
  PagedArray<uint64_t, kMinutesPerDay, 30> bytesOutMinutes;       // sc-bytes per minute
  PagedArray<uint64_t, kMinutesPerDay, 30> bytesInMinutes;        // cs-bytes per minute
  PagedArray<MinuteHistogram, kMinutesPerDay, 1> latencyMinutes;  // time-taken buckets per minute
  PagedArray<uint32_t, kSecondsPerDay, 60> requestsPerSecond;
  // +1 at a start, -1 after an end.
  PagedArray<int32_t, kSecondsPerDay + 1, 60> concurrencyDeltas;
  HourRegisters hourRegisters;  // 4,096 client registers an hour
  HllPagedSketch clientSketch;
  FlatTable<NodeSeries> nodeMinutes;  // per node, requests per minute and status class
};

// A one-entry lookup cache of a table. Keys longer than 96 bytes are never
// cached.
inline constexpr uint32_t kKeyCacheBytes = 96;
template <typename Payload>
struct KeyCache {
  char key[kKeyCacheBytes] = {};
  uint32_t length = 0xFFFFFFFF;  // 0xFFFFFFFF: empty
  uint32_t date = 0;             // the day of a day's table, 0 otherwise
  uint64_t hash = 0;
  Payload* payload = nullptr;
};

struct PortCache {
  int32_t port = -1;  // -1: empty
  uint64_t* counter = nullptr;
};

// The hash an endpoint's entry of a day is kept under in
// Analysis::endpointDays (its key: the endpoint's hash, then the date, both
// little-endian).
inline uint64_t EndpointDayHash(uint32_t date, uint64_t endpointHash) {
  return Fmix64(date * 0x9e3779b97f4a7c15ULL ^ endpointHash);
}

struct Analysis {
  Analysis() = default;
  Analysis(Analysis&&) noexcept = default;
  Analysis& operator=(Analysis&&) noexcept = default;
  // Analyses are merged, never copied.
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  uint32_t skip = 0;              // AnalysisSkip bits
  const Query* search = nullptr;  // set: only match and collect records
  uint64_t searchLimit = 0;
  uint64_t searchFrom = 0;  // matches counted before this one are not kept
  uint64_t searchMatches = 0;
  std::vector<StoredLine> searchHits;
  int64_t since = std::numeric_limits<int64_t>::min();  // Unix seconds, inclusive
  int64_t until = std::numeric_limits<int64_t>::max();
  uint64_t outsideWindow = 0;
  // Of those (and of a summary's cutRequests), the lines stamped after the
  // window's end; counted here only, never written into a summary.
  uint64_t afterWindow = 0;
  uint64_t lines = 0;
  uint64_t badLines = 0;
  uint64_t fieldsDirectives = 0;
  uint64_t outOfOrder = 0;
  uint64_t timeTakenSum = 0;
  uint64_t timeTakenCount = 0;
  uint64_t bytesOutSum = 0;
  uint64_t bytesOutCount = 0;
  uint64_t bytesInSum = 0;
  uint64_t bytesInCount = 0;
  uint64_t attackRequests = 0;
  uint64_t cardRequests = 0;
  uint64_t secretRequests = 0;
  uint64_t sensitiveRequests = 0;
  uint64_t sensitiveServed = 0;
  uint64_t adminRequests = 0;
  uint64_t attackSql = 0;
  uint64_t attackScript = 0;
  uint64_t attackTraversal = 0;
  uint64_t attackCommand = 0;
  uint64_t fieldCounts[kFieldCount] = {};
  uint64_t methodCounts[kMethodCount] = {};
  std::vector<uint64_t> statusCounts = std::vector<uint64_t>(kStatusCodes);
  // Requests by status class that a window cut from a summary's day series:
  // its lines and counts by status still hold them.
  uint64_t cutRequests[kStatusClasses] = {};
  // Of those, the requests a cut of whole days also took from the rows of
  // clients, user agents and status codes (day_tables.h), by status class,
  // and the requests it took from the user agents' rows.
  uint64_t dayTableCut[kStatusClasses] = {};
  uint64_t dayTableAgentCut = 0;
  // Requests by status class an agent left out of its summary, as stamped too
  // far from its clock (file_summary.cpp): nothing else in the analysis holds
  // them.
  uint64_t farDayRequests[kStatusClasses] = {};
  ResponseTimeHistogram responseTimes = ResponseTimeHistogram(kResponseTimeBuckets);
  std::vector<DayStats> days;  // in the order dates first occur
  DateIndex dayPositions;      // of days, by date
  FlatTable<EndpointStats> endpoints;
  FlatTable<EndpointDayStats> endpointDays;
  FlatTable<ClientStats> clients;
  FlatTable<ClientRisk> clientRisk;
  FlatTable<UserAgentStats> userAgents;
  FlatTable<ReferrerStats> referrerHosts;
  FlatTable<uint64_t> referrerLinks;
  FlatTable<uint64_t> brokenLinks;
  FlatTable<uint64_t> queryParameters;
  FlatTable<uint64_t> campaigns;
  FlatTable<uint64_t> secretParameters;
  FlatTable<uint64_t> secretValues;  // the value only as a hash
  FlatTable<uint64_t> cardEndpoints;
  FlatTable<uint64_t> cardNumbers;  // the number only masked
  FlatTable<uint64_t> ports;
  FlatTable<uint64_t> protocolVersions;
  FlatTable<AttackStats> attacks;
  FlatTable<UserStats> users;
  FlatTable<FileTypeStats> fileTypes;  // rebuilt by FinishAnalysis
  FlatTable<StatusComboStats> statusCombos;
  FlatTable<GroupStats> nodes;
  FlatTable<GroupStats> sites;
  FlatTable<GroupStats> hosts;
  // The requests and errors per day of the rows of clients, userAgents and
  // statusCombos, by the rows' hashes, so that a window of whole days over a
  // summary can cut those rows.
  RowDayTable clientDays;
  OpenClientDays openClientDays;  // what of clients is not yet in clientDays
  RowDayTable userAgentDays;
  RowDayTable statusComboDays;
  HllSketch clientSketch;
  HllSketch sessionSketch;
  HttpErrStats httpErr;
  std::vector<std::vector<uint64_t>> fileNodes;  // per scanned file, its node key hashes
  uint64_t linesRead = 0;
  uint32_t keepLineText = 0;
  uint32_t sourceIndex = 0;
  // From the large-array allocator: a merged store is written in one go.
  std::vector<LineSamples, platform::LargeArrayAllocator<LineSamples>> samples;
  std::vector<std::string> lineTexts;  // a stored line's textIndex is 1-based into it
  std::vector<uint64_t> sampleKeys;
  std::map<uint64_t, std::vector<std::string>> lineSchemas;
  uint64_t sampleBytes = 0;
  uint64_t loginSampleBytes = 0;
  // An analysis that owns a share of the sample keys keeps room in the
  // budgets for its part of the keys one pass keeps (SplitOwner).
  uint64_t sampleBudget = kSampleBudget;
  uint64_t loginSampleBudget = kLoginSampleBudget;
  // Over a budget, the keys from the lowest one dropped on are refused; the
  // keys of the entries, highest first, to drop next; the texts of dropped
  // entries, to be used again.
  uint64_t sampleCeiling = std::numeric_limits<uint64_t>::max();
  uint64_t loginSampleCeiling = std::numeric_limits<uint64_t>::max();
  std::vector<uint64_t> sampleHeap;
  std::vector<uint64_t> loginSampleHeap;
  std::vector<uint32_t> freeLineTexts;
  // Its index starts at that share too: taken whole at its first use, an
  // index of the full size each would cost the owners of a scan in proportion
  // to their number.
  uint64_t sampleIndexSlots = kSampleIndexSlots;
  // Set: sample lines and endpoints are asked for in this sink instead of
  // added here, for the analyses that own their keys (AddOwnedRecords).
  RecordSink* requests = nullptr;
  // While endpoints are added elsewhere: on a rest, the endpoints met and
  // their numbers; on an owner, its entries by the numbers of each rest.
  EndpointIds endpointIds;
  SampleIndex sampleIndex;
  uint64_t lastSchemaId = 0;
  uint32_t dayDate = kNoDate;
  uint64_t dayIndex = 0;
  int64_t dayNumber = 0;
  int64_t lastTime = kNoTime;
  // The time of the first record while records are being added (kNoTime once
  // finished): merged after the target in one log, it is compared with the
  // target's lastTime as the record after it would have been.
  int64_t firstTime = kNoTime;
  uint32_t windowDate = kNoDate;
  int64_t windowDays = 0;
  uint32_t presenceMask = 0;
  uint64_t presencePending = 0;
  KeyCache<GroupStats> nodeCache;
  KeyCache<GroupStats> siteCache;
  KeyCache<GroupStats> hostCache;
  KeyCache<NodeSeries> dayNodeCache;
  KeyCache<uint64_t> versionCache;
  KeyCache<ReferrerStats> referrerCache;
  PortCache portCache;
  // Set: the clients' own state (ClientStats, ClientRisk and their samples)
  // is added on the analysis that owns the client; AddRecords asks for it in
  // requests.
  bool clientsElsewhere = false;
};

// Adds one parsed line. A record whose date is not a real date of 1970 to
// 9999, or whose time of day, status or method is out of range, is counted as
// a bad line and changes nothing else.
void AddRecord(Analysis& a, const LogRecord& r);

// The Unix second of a record that AddRecord counts with its time (not a bad
// line, inside the window of a); day holds the last real date met and its
// day number, which the next records most likely share.
bool CountedTime(const Analysis& a, const LogRecord& r, CountedDay& day, int64_t& t);

// Adds the records in their order, as AddRecord of one after another.
void AddRecords(Analysis& a, std::span<const LogRecord> records);

// A scan split by key: the threads that parse add all but the keyed state
// (SplitRest; AddRecords then leaves requests in the sink set in
// rest.requests), and each of partitions owners adds its share of the keys
// (SplitOwner, AddOwnedRecords); merged, rests and owners give one pass.
void SplitRest(Analysis& rest);
void SplitOwner(Analysis& owner, size_t partitions);
// Merges the rests and the owners into out (the first rest's place, moved
// from); out then holds its keyed state itself again. The caller frees the
// merged analyses.
void MergeSplit(Analysis& out, std::span<Analysis* const> rests, std::span<Analysis* const> owners);

// Adds what partition part owns of a sink's records, in their order: its
// clients' own state, its endpoints and its sample keys.
void AddOwnedRecords(Analysis& a, const RecordSink& sink, uint8_t part);

// Adds the pending run of field presence to fieldCounts.
void FlushFieldPresence(Analysis& a);

// Empties the key and port caches, which point into table slots.
void ClearKeyCaches(Analysis& a);

// Empties every lookup cache: the day, the key caches, the port and the time
// of the last record. Needed whenever tables or days change outside AddRecord.
void ClearAnalysisCaches(Analysis& a);

// Adds a part into a target. Counts, table contents and sketches do not depend
// on the order of the parts. A part not yet finished is taken as the stretch
// of the same log that follows the target's: merged in order, such parts give
// exactly what one pass over their records gives.
void MergeAnalysis(Analysis& target, const Analysis& part);

// Adds the parts into the target in their order, with the same result as
// MergeAnalysis of one part after another; the tables and other members are
// merged side by side on up to threads threads. An exception of any of them
// is passed on once all have ended. With release, each member of a part is
// freed as soon as it has been merged, so that the parts and the target are
// never held whole at once; the parts are then left to be dropped.
void MergeAnalyses(Analysis& target, std::span<Analysis* const> parts, int32_t threads, bool release = false);

// Flushes the pending field presence, rebuilds fileTypes from endpoints and
// ends the stretch of log (the working state that joins the next stretch is
// folded in and dropped); running it again gives the same result.
void FinishAnalysis(Analysis& a);

// Records the hashes of the node keys of a file's analysis, in slot order.
void NoteFileNodes(Analysis& a);

// Hands the filled slots, in slot order, to the analysis (or, with a sink, to
// the rest) and empties the batch.
void FlushRecords(ParseState& state, Analysis& analysis);

// Sees every record just before FlushRecords hands it to the analysis, on the
// thread that parsed it; may throw, which fails that scan like any other
// exception. Tests use it to watch or break the hand-over; the program sets
// none. Null removes it.
using RecordObserver = void (*)(const LogRecord& record);
void SetRecordObserver(RecordObserver observer);

}  // namespace tarv
