#pragma once

// The plain records shared by every reader, parser and consumer of a log scan.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/flat_table.h"
#include "platform/memory.h"

namespace tarv {

struct Analysis;
struct Query;

// The program-wide numbering of the fields a web server log can carry; bit n
// of a record's field mask means field n has a value.
enum FieldId : int {
  kFieldDate = 0,
  kFieldTime = 1,
  kFieldSiteName = 2,
  kFieldComputerName = 3,
  kFieldServerIp = 4,
  kFieldMethod = 5,
  kFieldUriStem = 6,
  kFieldUriQuery = 7,
  kFieldPort = 8,
  kFieldUserName = 9,
  kFieldClientIp = 10,
  kFieldProtocolVersion = 11,
  kFieldUserAgent = 12,
  kFieldReferer = 13,
  kFieldHost = 14,
  kFieldStatus = 15,
  kFieldSubstatus = 16,
  kFieldWin32Status = 17,
  kFieldBytesSent = 18,
  kFieldBytesReceived = 19,
  kFieldTimeTaken = 20,
  kFieldForwardedFor = 21,
};
inline constexpr int kFieldCount = 22;

enum MethodId : int {
  kMethodGet = 0,
  kMethodPost = 1,
  kMethodHead = 2,
  kMethodPut = 3,
  kMethodDelete = 4,
  kMethodOptions = 5,
  kMethodPatch = 6,
  kMethodOther = 7,
};
inline constexpr int kMethodCount = 8;
inline constexpr const char* kMethodNames[kMethodCount] = {"GET",    "POST",    "HEAD",  "PUT",
                                                           "DELETE", "OPTIONS", "PATCH", "other"};

// A view of bytes inside the scan buffer; valid only while its block is parsed
// and accumulated.
struct Slice {
  const char* data = nullptr;
  uint64_t length = 0;

  bool empty() const { return length == 0; }
  std::string_view view() const { return {data, static_cast<size_t>(length)}; }
};

// One parsed log line. The empty values below are the starting point of every
// line a parser fills.
struct LogRecord {
  int32_t date = 0;  // yyyymmdd, UTC
  int32_t time = 0;  // seconds since midnight, UTC
  int32_t status = 0;
  int32_t substatus = -1;
  int32_t win32Status = -1;
  int32_t port = -1;
  int32_t method = kMethodOther;
  uint8_t hasTimeTaken = 0;
  uint8_t hasBytesSent = 0;
  uint8_t hasBytesReceived = 0;
  uint64_t timeTaken = 0;  // milliseconds
  uint64_t bytesSent = 0;
  uint64_t bytesReceived = 0;
  Slice uriStem;
  Slice uriQuery;
  Slice clientIp;
  Slice forwardedFor;
  Slice userAgent;
  Slice referer;
  Slice userName;
  Slice host;
  Slice siteName;
  Slice computerName;
  Slice serverIp;
  Slice protocolVersion;
  uint32_t fieldMask = 0;
  Slice client;
  uint64_t clientHash = 0;
  Slice line;
  uint64_t lineNumber = 0;
  uint64_t offset = 0;
  uint64_t schemaId = 0;
  const std::vector<std::string>* columns = nullptr;
};

// One step of a custom (log_format / LogFormat) line: the fixed text before a
// variable and the field the variable carries.
inline constexpr int32_t kStepNoField = -1;
inline constexpr int32_t kStepEnd = -2;
struct FormatStep {
  std::string literal;
  int32_t field = kStepNoField;
};

// How the lines of one stretch of a log are laid out. The default is an empty
// W3C format, not valid until a "#Fields:" line fills it.
struct LineFormat {
  LineFormat();

  int8_t columnField[128];
  int32_t fieldColumn[kFieldCount];
  std::vector<std::string> columnNames;
  int32_t lastColumn = -1;
  uint64_t schemaId = 0;
  uint8_t valid = 0;
  uint8_t ncsa = 0;
  uint8_t vhostFirst = 0;
  uint8_t combined = 0;
  uint8_t trailingTime = 0;  // 0 none, 1 seconds with decimals, 2 microseconds
  uint8_t json = 0;
  uint8_t custom = 0;
  uint8_t apacheFormat = 0;  // a custom format given as Apache's LogFormat, not nginx's log_format
  std::vector<FormatStep> steps;
  const char* name = "w3c";
};

// A line format that sections share: a file that switches between a few
// "#Fields:" lines keeps one copy of each, however often it switches. Never
// null (the default is the empty W3C format) and never changed once made.
class SharedFormat {
 public:
  SharedFormat();
  // A copy of its own, so that a format can be given where a section wants
  // one; a FormatPool shares one copy among equal formats.
  SharedFormat(LineFormat format);

  const LineFormat& operator*() const { return *format_; }
  const LineFormat* operator->() const { return format_.get(); }

 private:
  std::shared_ptr<const LineFormat> format_;
};

// The distinct formats met so far, each kept once.
class FormatPool {
 public:
  // The pooled format equal in every member to format; a copy of format is
  // pooled when there is none.
  SharedFormat Intern(const LineFormat& format);
  SharedFormat Intern(const SharedFormat& format);

 private:
  const SharedFormat* Find(uint64_t key, const LineFormat& format) const;

  std::unordered_multimap<uint64_t, SharedFormat> formats_;
};

// One format taking effect in a file at a byte offset.
struct FieldsSection {
  uint64_t offset = 0;
  SharedFormat format;
  uint32_t fileIndex = 0;
  std::string label;
};

// A reference to one log line kept for sample lines and search hits.
inline constexpr uint32_t kStoredLineMaxLength = 2048;
struct StoredLine {
  uint64_t lineNumber = 0;
  uint64_t offset = 0;
  uint64_t schemaId = 0;
  uint32_t length = 0;
  uint32_t sourceIndex = 0;
  uint32_t textIndex = 0;
};

// The matches a search counted in one chunk of a file, the bytes [from, to)
// (a compressed file is one chunk from 0), and, for a second read of the
// search, the matches of the whole search before it.
struct SearchChunk {
  uint64_t from = 0;
  uint64_t to = 0;
  uint64_t matches = 0;
  uint64_t before = 0;
};

// A second read of a search that keeps only the matches [skip, end) of the
// order of its first read: it reads each file in that read's chunks, whose
// counts tell every chunk where it starts in that order.
struct SearchPage {
  uint64_t skip = 0;
  uint64_t end = 0;
  std::vector<std::vector<SearchChunk>> chunks;  // by source index
};

// What one scan is asked to do.
struct ScanOptions {
  ScanOptions();

  int32_t threads = 0;  // 0 or less: automatic
  uint32_t simdLevel = 0;
  uint8_t unbuffered = 0;
  uint32_t sourceIndex = 0;
  uint8_t readOnly = 0;
  uint64_t blockSize = 16777216;
  uint32_t skip = 0;
  const Query* search = nullptr;
  uint64_t searchLimit = 0;
  const SearchPage* searchPage = nullptr;  // set: only the page's matches are kept
  int64_t since = std::numeric_limits<int64_t>::min();
  int64_t until = std::numeric_limits<int64_t>::max();
  bool endsNow = false;  // until is the report's moment
  uint64_t resumeOffset = 0;
  uint64_t readEnd = 0;  // 0: the end of the file
  // Set: a plain file's analysis is left unfinished, so that merged after the
  // stretch of the same log before it, it continues that stretch as one pass
  // over both would (a client's minute, a login window, the order of times).
  uint8_t leaveOpen = 0;
  // Set: a single-threaded scan ends, failed, at the next read block after it
  // turns true (a role that is asked to stop does not finish a large file).
  const std::atomic<bool>* stop = nullptr;
  LineFormat resumeFormat;
  LineFormat givenFormat;
};

// What a scan did.
struct ScanStats {
  uint64_t bytes = 0;
  uint64_t bytesRead = 0;
  uint64_t unpackedBytes = 0;
  double seconds = 0;
  uint32_t threads = 0;
  uint32_t simdLevel = 0;
  uint32_t reruns = 0;
  std::vector<FieldsSection> sections;
  // A compressed stream ended before its end: the whole lines before the cut
  // were read.
  uint8_t truncated = 0;
  std::vector<SearchChunk> searchChunks;  // of a search, in file order
};

// Fills the two mask words of each 64-byte block: bit i of newlineMasks[b] for
// a LF at byte 64b+i, of separatorMasks[b] for a blank or a LF.
using IndexKernel = void (*)(const char* text, uint64_t blockCount, uint64_t* separatorMasks,
                             uint64_t* newlineMasks);

inline constexpr int kRecordBatch = 16;
inline constexpr int kMaskWords = 4096;  // one window: 4096 blocks of 64 bytes

// The one of partitions analyses that owns a key, by its hash's high bits:
// the tables place keys by the low ones. Both fit 32 bits, whose division is
// the cheaper one (three a record).
inline uint8_t KeyPartition(uint64_t hash, size_t partitions) {
  return static_cast<uint8_t>(static_cast<uint32_t>(hash >> 32) % static_cast<uint32_t>(partitions));
}

// What an analysis keeps of a record's line for a sample line: the line and
// where it stands, without the record.
struct SinkLine {
  Slice text;
  uint64_t lineNumber = 0;
  uint64_t offset = 0;
  uint64_t schemaId = 0;
  const std::vector<std::string>* columns = nullptr;
};

// The line of a record, as the analyses of its samples read it.
inline SinkLine SinkLineOf(const LogRecord& r) {
  return {r.line, r.lineNumber, r.offset, r.schemaId, r.columns};
}

inline constexpr uint32_t kNoLine = 0xFFFFFFFF;

// A sample line a record asks for, left for the analysis that owns the
// sample's key: each key's lines then reach one analysis in log order.
struct SampleRequest {
  uint64_t key;   // the sample key: kind and sub-key
  uint32_t line;  // in RecordSink::lines
  uint32_t kind;
};

// A key named by a sink's records (a server node, a referrer's host): its
// text as logged, the key it is counted under (card numbers masked) and the
// key's hash. Requests name it by its index in the sink, so that the analyses
// adding them need not read and hash the text again.
struct SinkKey {
  std::string text;
  std::string key;
  uint64_t hash = 0;
};
inline constexpr uint32_t kNoKey = 0xFFFFFFFF;

// Bits of DayRequest::flags.
enum DayRequestFlag : uint8_t {
  kDayHasTimeTaken = 1,
  kDayHasBytesSent = 2,
  kDayHasBytesReceived = 4,
  kDayHasClient = 8,
};

// What a counted record adds to its day's series, left for the analysis that
// owns the record's hour: all of it derived already, so that the owner reads
// one compact entry instead of the record.
struct DayRequest {
  uint64_t clientHash;
  uint64_t bytesSent;
  uint64_t bytesReceived;
  uint32_t second;
  uint32_t duration;  // whole seconds of time-taken, rounded up, at most a day
  uint32_t node;      // in RecordSink::nodes, or kNoKey
  uint8_t statusClass;
  uint8_t minuteBucket;
  uint8_t flags;  // DayRequestFlag bits
};

// The day requests of RecordSink::days from start up to the next run's start
// (the end for the last run), all of one date and one partition.
struct DayRun {
  uint32_t start;
  uint32_t date;
  uint8_t partition;
};

// Bits of EndpointRequest::flags.
enum EndpointRequestFlag : uint8_t {
  kEndpointHasTimeTaken = 1,
  kEndpointAborted = 2,  // win32 status 64 or 1236
  kEndpointStatic = 4,   // its path class is static
  kEndpointLinks = 8,    // its referrer links to it
};

// What a record adds to its endpoint and to its referrer, left for the
// analysis that owns the endpoint: each endpoint and link then has one entry
// on one thread. All of it derived already, so that the owner reads neither
// the record nor its line.
struct alignas(64) EndpointRequest {
  uint64_t hash;
  uint64_t timeTaken;      // milliseconds, with kEndpointHasTimeTaken
  uint64_t bytesSent;      // 0 when not logged
  uint64_t bytesReceived;  // 0 when not logged
  uint64_t refPathHash;    // with kEndpointLinks: of the referrer's normalised path
  uint32_t id;             // the endpoint's number among those the sink's rest met in its partition
  uint32_t refPathOffset;  // with kEndpointLinks: the referrer's path in RecordSink::endpointTexts
  uint32_t referrerHost;   // in RecordSink::referrerHosts; kNoKey: no referrer to add
  uint32_t date;
  uint16_t minuteOfDay;    // with the date, the Unix minute
  uint16_t refPathLength;  // a referrer's path is cut short of a thousand bytes
  uint16_t status;
  uint8_t method;
  uint8_t flags;  // EndpointRequestFlag bits
};
// One cache line each: the thread that writes them and the one that reads
// them share no line of two requests.
static_assert(sizeof(EndpointRequest) == 64);

// An endpoint a sink's rest met first in the sink's records: the number its
// requests name it by and its text in RecordSink::endpointTexts.
struct NewEndpoint {
  uint32_t id;
  uint32_t textOffset;
  uint32_t textLength;
};

// What a counted record adds to its client's own state, left for the
// analysis that owns the client: each client's state is then built by one
// thread in file order.
struct ClientRequest {
  uint64_t hash;
  uint64_t bytesSent;   // 0 when not logged
  uint32_t textOffset;  // the client key in RecordSink::clientTexts
  uint32_t textLength;
  uint32_t unixMinute;
  uint32_t line;  // in RecordSink::lines, for its sample lines; kNoLine when it has none
  uint16_t status;
  uint8_t note;  // what the analysis of the record leaves for its client
};

// Asks for the line that appends to a reused request list reach a few lines
// on: the owner of the list's partition read it last, and a store to it
// would wait while another core gives it up.
template <typename T>
void PrefetchAppends(const std::vector<T>& list) {
  constexpr uintptr_t kAhead = 512;
  platform::PrefetchForWrite(
      reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(list.data() + list.size()) + kAhead));
}

// A real date (yyyymmdd; 0 for none yet) and its days since 1970-01-01.
struct CountedDay {
  uint32_t date = 0;
  int64_t number = 0;
};

// What the analysis of a pipelined scan's records on the parsing thread
// leaves for the analyses that own their keys, in file order, and what a
// one-pass scan would see of their order (their times and the order of their
// dates).
struct RecordSink {
  // The lines the requests name, each once: only those of records that may
  // give a sample line.
  std::vector<SinkLine> lines;
  // Per partition, in the records' order.
  std::vector<std::vector<ClientRequest>> clients;
  std::vector<std::vector<SampleRequest>> samples;
  std::vector<std::vector<EndpointRequest>> endpoints;
  std::vector<std::vector<NewEndpoint>> newEndpoints;
  // The counted records, in their order, in runs of one date and one owner
  // of their hours: a block's records fall in an hour or two, and one list
  // reused from block to block grows no more once it fits a block.
  std::vector<DayRequest> days;
  std::vector<DayRun> dayRuns;
  std::string endpointTexts;  // of new endpoints and of the links' referrer paths
  std::string clientTexts;
  std::vector<SinkKey> nodes;  // the nodes the requests name, each text once
  std::vector<SinkKey> referrerHosts;
  // The index + 1 of each text as logged in nodes and in referrerHosts.
  FlatTable<uint32_t> nodeTexts;
  FlatTable<uint32_t> referrerHostTexts;
  size_t partitionCount = 1;
  // The analysis whose numbers the endpoint requests carry.
  const Analysis* rest = nullptr;
  // Stable copies of the column names the records point to: the parser's
  // format changes under later lines.
  std::vector<std::unique_ptr<const std::vector<std::string>>> columns;
  uint64_t lastSchemaId = 0;
  const std::vector<std::string>* lastColumns = nullptr;
  int64_t firstTime = std::numeric_limits<int64_t>::min();  // of the first counted record
  int64_t lastTime = std::numeric_limits<int64_t>::min();
  uint64_t outOfOrder = 0;      // among this sink's own records
  std::vector<uint32_t> dates;  // in the order they first occur
  uint32_t lastDate = 0;
  CountedDay countedDay;  // kept from block to block

  void Clear(size_t count);
  // The index of line in lines; added unless it is the last one there (the
  // requests of one record share it).
  uint32_t LineIndex(const SinkLine& line);
};

// The working state of one thread parsing one byte range. Large: made once per
// chunk or stream and never copied.
struct ParseState {
  explicit ParseState(IndexKernel kernel);
  ParseState(const ParseState&) = delete;
  ParseState& operator=(const ParseState&) = delete;

  // One-entry cache of the access-log timestamp parser.
  char cachedTimestamp[28] = {};
  uint32_t cachedDate = 0;
  uint32_t cachedSeconds = 0;
  uint8_t cachedValid = 0;

  LogRecord records[kRecordBatch];
  uint64_t count = 0;
  IndexKernel kernel;
  FormatPool formats;  // of the sections met in this range
  // Set: the records are added to rest, which leaves what the owners of
  // their keys add in its sink (rest->requests).
  Analysis* rest = nullptr;
  uint64_t separatorMasks[kMaskWords];
  uint64_t newlineMasks[kMaskWords];
};

// Sets all slots of the batch to the empty values.
void InitRecordBatch(ParseState& state);

}  // namespace tarv
