#pragma once

// The state of one report build: what it reads (the finished analysis, its
// scan statistics and sources, optionally the previous period's, the options
// and the agents' server context), the JSON writer of the document, the
// bookkeeping of chapters, analyses, skipped analyses and advice, and the
// tables and totals that PrepareReportContext derives once so that every
// chapter, advice rule and comparison reads the same figures.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "core/flat_table.h"
#include "core/json_writer.h"
#include "logs/scan.h"
#include "report/advice/advice.h"
#include "report/classify/classify_address.h"
#include "report/classify/classify_referrer.h"
#include "report/classify/classify_user_agent.h"
#include "report/log_naming.h"
#include "report/server_context.h"
#include "scan/sources.h"

namespace tarv {

// What the caller chooses.
struct ReportOptions {
  int64_t top = 25;                                    // rows per top table
  uint32_t apdexThresholdMs = 500;                     // Apdex threshold T
  uint64_t endpointLimit = 1000;                       // limit on endpoint rows
  bool masked = false;                                 // personal data masked in the document
  int64_t from = std::numeric_limits<int64_t>::min();  // Unix seconds; min: unset
  int64_t to = std::numeric_limits<int64_t>::max();    // max: unset
  bool endsNow = false;                                // to is the report's moment
};

// What a report is built from. The pointed-to analysis, statistics and sets
// must stay unchanged while a context built from it exists.
struct ReportInput {
  std::string sourceLabel;             // the analysed sources, joined with "; "
  std::string firstSourceName;         // file name of the first usable source; its naming is classified
  const Analysis* analysis = nullptr;  // finished; never null in a build
  const ScanStats* scan = nullptr;
  const SourceSet* sources = nullptr;
  const Analysis* previousAnalysis = nullptr;  // null without a comparison
  const ScanStats* previousScan = nullptr;
  const SourceSet* previousSources = nullptr;
  std::string previousSourceLabel;
  std::vector<ClockSkew> clockSkews;
  bool withServerContext = false;
  std::vector<ReportServerEvent> serverEvents;
  std::vector<ReportCertificate> certificates;
  std::vector<ReportWorkerSeries> workers;
};

// The result of a build.
struct ReportOutput {
  std::string json;            // the document and one newline
  int32_t worstSeverity = -1;  // highest advice severity; -1 without advice
  bool somethingWrong = false;
};

// One entry of the report's skipped list.
struct SkippedAnalysis {
  std::string analysis;  // "chapter.analysis", or the chapter id alone
  std::string reason;    // "missingField", "noValidLines", ...
};

// A minute of the laid-out days that holds requests.
struct ActiveMinute {
  uint64_t index = 0;  // the laid-out day's position x 1440 + the minute of the day
  uint32_t requests = 0;
  uint32_t serverErrors = 0;
  const MinuteHistogram* latency = nullptr;
};

// Minutes laid out over the days of the analysis: every calendar day from the
// first to the last, or only the days present when they span more than 400
// days. Only the minutes with requests are kept, so a timeline costs memory
// in proportion to them and not to the period.
struct MinuteTimeline {
  bool empty = true;  // no minute has traffic
  bool sparse = false;
  std::vector<int64_t> dayNumbers;   // days since 1970-01-01 of each laid-out day
  std::vector<ActiveMinute> active;  // in order of index; every other minute had none
  uint64_t firstActive = 0;          // indexes of the first and last minute with requests
  uint64_t lastActive = 0;
};

// A stretch of minutes, both ends included: bad minutes, or silence.
struct MinuteRun {
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t requests = 0;
  uint64_t serverErrors = 0;
  uint64_t maxP95Ms = 0;
};

// Rows hold views and pointers into the analysis.
struct UserAgentRow {
  std::string_view agent;
  const UserAgentStats* stats = nullptr;
  UserAgentClass cls;
};

// A bot or tool by display name, over every agent text that carries it.
struct NamedAgentStats {
  UserAgentKind kind = UserAgentKind::Other;
  uint64_t requests = 0;
  uint64_t clientErrors = 0;
  uint64_t serverErrors = 0;
  uint64_t bytesOut = 0;
  uint64_t agentTexts = 0;
};

struct ClientRow {
  std::string_view address;
  const ClientStats* stats = nullptr;
  const ClientRisk* risk = nullptr;  // null without a risk entry
  AddressClass cls;
};

struct ClientTally {
  uint64_t clients = 0;
  uint64_t requests = 0;
};

// Requests and clients of one /24 or /64 network.
struct SubnetStats {
  uint64_t requests = 0;
  uint64_t clients = 0;
};

// The server nodes of one machine; named after its busiest node.
struct NodeGroup {
  std::string_view name;
  GroupStats stats;
  uint64_t members = 0;
};

// One first path segment.
struct ApplicationStats {
  uint64_t requests = 0;
  uint64_t serverErrors = 0;
  uint64_t timeTakenSum = 0;
  uint64_t timeTakenCount = 0;
  uint64_t endpoints = 0;
};

struct LargeResponseRow {
  std::string_view path;
  const EndpointStats* stats = nullptr;
};

struct ReferrerRow {
  std::string_view host;
  const ReferrerStats* stats = nullptr;
  ReferrerClass cls;
  bool ownHost = false;
};

inline constexpr int kAgentKinds = 8;
inline constexpr int kBrowserKinds = 8;
inline constexpr int kOsKinds = 7;
inline constexpr int kDeviceKinds = 5;
inline constexpr int kAddressKinds = 6;

struct ReportContext {
  ReportContext(const ReportInput& input, const ReportOptions& options);
  ~ReportContext();
  // The lists of client rows point into `clients`: never copied or moved.
  ReportContext(const ReportContext&) = delete;
  ReportContext& operator=(const ReportContext&) = delete;

  const Analysis* analysis;
  const ScanStats* scan;
  const ReportInput* input;
  const ReportOptions* options;
  JsonWriter writer{};
  std::vector<uint64_t> lineSchemaIds;  // of the sample lines written
  const char* currentChapter = "";
  std::string currentAnalysis;  // "chapter.analysis" being written
  bool linesOnAgent = false;    // a source read was a summary: its lines stay on its machine
  uint64_t summaryMachineCount = 0;
  std::vector<std::string> analysesWithLinesOnAgent;
  std::vector<SkippedAnalysis> skipped;
  std::vector<Advice> advice;

  // Prepared: totals, fields and the minute timeline. validLines and
  // statusClassTotals are the window's; the tables (clients, agents, URLs,
  // status codes, ...) of a summary a window cut still cover its whole file,
  // so their shares divide by tableLines and tableStatusClassTotals, the
  // totals of the same lines. wholeFileTables: some table covers more than
  // the window (the two pairs then differ). The rows of clients, user
  // agents and status codes of a summary a window of whole days cut are the
  // window's (day_tables.h): those tables divide by dayTableLines and
  // dayTableStatusClassTotals, and cover more than the window
  // (wholeFileDayTables) only where a summary's days straddle its edges.
  uint64_t validLines = 0;
  std::array<uint64_t, kStatusClasses> statusClassTotals{};
  uint64_t tableLines = 0;
  std::array<uint64_t, kStatusClasses> tableStatusClassTotals{};
  bool wholeFileTables = false;
  uint64_t dayTableLines = 0;
  std::array<uint64_t, kStatusClasses> dayTableStatusClassTotals{};
  bool wholeFileDayTables = false;
  // The HTTP.sys error-log lines of the window, all and by category: a
  // summary a window cut keeps its whole file's in httpErr.lines and
  // byCategory, less what the cut took from its days (cutByCategory). Its
  // tables of reasons, queues and parse rejections cannot be cut: they cover
  // more than the window (wholeFileHttpErrTables) when some line was cut.
  uint64_t httpErrLines = 0;
  std::array<uint64_t, kHttpErrCategoryCount> httpErrByCategory{};
  bool wholeFileHttpErrTables = false;
  std::array<bool, kFieldCount> fieldDeclared{};
  std::array<std::string, kFieldCount> fieldNames;  // first declared column name
  std::vector<std::string> otherColumns;            // declared columns of no field
  std::vector<const DayStats*> days;                // ascending date
  MinuteTimeline timeline;
  std::vector<MinuteRun> incidents;
  std::vector<MinuteRun> gaps;
  uint64_t badMinutes = 0;
  uint64_t activeMinutes = 0;
  double timeHogShare = 0;  // set by the advice rules
  uint64_t timeHogCount = 0;
  double requestsPerMinute = 0;
  uint64_t p50Ms = 0;
  uint64_t p95Ms = 0;
  uint64_t p99Ms = 0;
  double apdexSatisfied = 0;
  double apdexTolerating = 0;
  LogNaming logNaming;

  // Prepared: user agents, clients, subnets and server nodes.
  std::vector<UserAgentRow> userAgents;
  std::array<uint64_t, kAgentKinds> requestsByAgentKind{};
  std::array<uint64_t, kBrowserKinds> requestsByBrowser{};
  std::array<uint64_t, kOsKinds> requestsByOs{};
  std::array<uint64_t, kDeviceKinds> requestsByDevice{};
  std::map<std::string, NamedAgentStats, std::less<>> namedAgents;
  uint64_t scannerRequests = 0;
  std::vector<ClientRow> clients;
  std::array<ClientTally, kAddressKinds> addressKinds{};
  ClientTally ipv4;
  ClientTally ipv6;
  uint64_t clientsWithServerErrors = 0;
  std::vector<const ClientRow*> probingClients;
  std::vector<const ClientRow*> loginAttackers;
  std::vector<const ClientRow*> highRateClients;
  FlatTable<SubnetStats> subnets;
  std::vector<NodeGroup> nodes;
  bool nodesMerged = false;

  // Prepared: endpoints, applications, referrers and own hosts.
  uint64_t staticRequests = 0;
  uint64_t staticNotModified = 0;
  uint64_t staticTimeTakenSum = 0;
  uint64_t staticTimeTakenCount = 0;
  uint64_t slowRequests = 0;  // response-time buckets from 1,008 ms up
  uint64_t abortedSlow = 0;
  uint64_t aborted = 0;
  std::map<std::string, ApplicationStats, std::less<>> applications;
  std::vector<LargeResponseRow> largeResponses;
  std::vector<ReferrerRow> referrers;
  std::vector<std::string> ownHosts;  // normalised
  const char* ownHostsSource = "none";
  uint64_t referrerLines = 0;
};

// Some record of the analysis carried the field.
bool FieldHasValues(const ReportContext& ctx, FieldId field);

// Fills every prepared member of a freshly constructed context; once per
// context. It reads the input and writes only the context.
void PrepareReportContext(ReportContext& ctx);

// Writes one whole report for a freshly constructed context (the report
// document writer provides it).
void WriteReportDocument(ReportContext& ctx, ReportOutput& out);

// The input of a report over one analysed source set: the label of its
// sources, the name of its first usable source, and the records, which must
// outlive the input.
ReportInput MakeReportInput(std::string sourceLabel, const SourceSet& set, const Analysis& analysis,
                            const ScanStats& stats);

// Adds the previous period to compare with.
void SetPreviousPeriod(ReportInput& input, std::string sourceLabel, const SourceSet& set, const Analysis& analysis,
                       const ScanStats& stats);

// Constructs a context, writes the document, destroys the context; an
// exception of the writer passes on after the context is gone.
void BuildReportJson(ReportOutput& out, const ReportInput& input, const ReportOptions& options);

// A host name as the site's own hosts and referrers are compared: user
// information and a port dropped, ASCII letters lower-cased, a leading "www."
// dropped.
std::string NormalizeHost(std::string_view text);

// Whether the normalised text is one of the context's own hosts.
bool IsOwnHost(const ReportContext& ctx, std::string_view text);

// What an analysis or finding is read from, which decides whether a window
// over summaries leaves it covering whole files: the day series and the
// files themselves follow the window; the rows of clients, user agents and
// status codes do where a window of whole days cut them; the HTTP.sys
// tables where no error-log line was cut; every other table where no
// request was.
enum class ReadFrom { kWindow, kDayTables, kHttpErrTables, kTables };

inline bool CoversWholeFiles(const ReportContext& ctx, ReadFrom from) {
  switch (from) {
    case ReadFrom::kWindow:
      return false;
    case ReadFrom::kDayTables:
      return ctx.wholeFileDayTables;
    case ReadFrom::kHttpErrTables:
      return ctx.wholeFileHttpErrTables;
    case ReadFrom::kTables:
      break;
  }
  return ctx.wholeFileTables;
}

}  // namespace tarv
