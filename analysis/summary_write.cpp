// The summary writer: the layout front to back into one string.

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "analysis/row_days.h"
#include "analysis/summary_columns.h"
#include "analysis/summary_file.h"
#include "analysis/summary_images.h"
#include "analysis/summary_keys.h"
#include "analysis/summary_layout.h"
#include "analysis/summary_runs.h"
#include "core/hash.h"
#include "platform/clock.h"

namespace tarv {
namespace {

using namespace summary_layout;
using namespace summary_runs;
using namespace summary_images;
using summary_keys::AppendDayDate;

// A varint length and the bytes.
void AppendText(std::string& out, std::string_view text) {
  AppendVarint(out, text.size());
  AppendBytes(out, text);
}

// The file's name, mostly the end of its path: a code, the length shifted
// left by one, with the low bit set when the name is the path's last bytes;
// else the name's bytes follow.
void AppendFileName(std::string& out, std::string_view fileName, std::string_view logPath) {
  const bool ending = !fileName.empty() && logPath.ends_with(fileName);
  AppendVarint(out, uint64_t{fileName.size()} << 1 | (ending ? 1 : 0));
  if (!ending) AppendBytes(out, fileName);
}

// The index of a format's name among the names a section may carry.
uint64_t FormatNameIndex(const char* name) {
  for (size_t i = 0; i < std::size(kFormatNames); ++i) {
    if (name != nullptr && std::string_view(name) == kFormatNames[i]) return i;
  }
  return 0;
}

// Differences from what a section's names lead to expect, as packed runs:
// a byte for a section of a known format.
template <typename E, size_t N>
void AppendDifferences(std::string& out, const E (&values)[N]) {
  AppendPackedRuns<E>(out, N, N, [&values](size_t) { return values; });
}

// A field section packed (summary_columns.h): numbers as varints, known
// column names as indexes, the maps as their differences from what the names
// lead to expect, the flags as bits, so that a small log's summary is not
// made large by the fixed widths of its format.
void WriteSection(std::string& out, const FieldsSection& section, const SummaryHeader& header) {
  const LineFormat& format = *section.format;
  AppendVarint(out, section.offset);
  if (!section.label.empty()) {
    AppendText(out, section.label);
  } else if (section.fileIndex < header.labels.size()) {
    AppendText(out, header.labels[section.fileIndex]);
  } else {
    AppendText(out, {});
  }
  AppendVarint(out, format.columnNames.size());
  int32_t columns[kColumnMapLength];
  std::fill(std::begin(columns), std::end(columns), -1);
  for (size_t c = 0; c < format.columnNames.size(); ++c) {
    const std::string& name = format.columnNames[c];
    const std::optional<uint64_t> known = summary_columns::KnownColumn(name);
    AppendVarint(out, known ? *known << 1 | 1 : uint64_t{name.size()} << 1);
    if (!known) AppendBytes(out, name);
    if (known && c < kColumnMapLength) columns[c] = summary_columns::KnownColumnField(*known);
  }
  for (size_t c = 0; c < kColumnMapLength; ++c) columns[c] = format.columnField[c] - columns[c];
  AppendDifferences(out, columns);
  int32_t expected[kFieldMapLength];
  summary_columns::ExpectedColumns(format, expected);
  int64_t fields[kFieldMapLength];
  for (size_t f = 0; f < kFieldMapLength; ++f) fields[f] = int64_t{format.fieldColumn[f]} - expected[f];
  AppendDifferences(out, fields);
  AppendVarint(out, Zigzag(format.lastColumn));
  const uint8_t flags[] = {format.valid, format.ncsa, format.vhostFirst, format.combined, format.json, format.custom};
  uint8_t bits = 0;
  for (size_t i = 0; i < std::size(flags); ++i) bits = static_cast<uint8_t>(bits | (flags[i] != 0 ? 1 << i : 0));
  out.push_back(static_cast<char>(bits));
  out.push_back(static_cast<char>(format.trailingTime));
  const uint64_t name = FormatNameIndex(format.name);
  AppendVarint(out, name);
  const uint64_t schemaRule = summary_columns::SchemaRule(format, kFormatNames[name]);
  AppendVarint(out, schemaRule);
  if (schemaRule == summary_columns::kStoredSchema) AppendU64(out, format.schemaId);
  AppendVarint(out, format.steps.size());
  for (const FormatStep& step : format.steps) {
    AppendText(out, step.literal);
    AppendVarint(out, Zigzag(step.field));
  }
}

// A fixed array of counts as packed runs of varints: the zeros most of
// them hold in a small log cost nothing.
template <typename T>
void AppendVarints(std::string& out, const T* values, size_t n) {
  AppendPackedRuns<T>(out, n, n, [values](size_t) { return values; });
}

// A whole array as one page of runs: few statuses, times or clients cost
// few bytes.
template <typename Vector>
void AppendVectorRuns(std::string& out, const Vector& values) {
  using E = typename Vector::value_type;
  AppendPackedRuns<E>(out, values.size(), values.size(), [&values](size_t) { return values.data(); });
}

// The rows ahead of the one read whose days are asked for.
constexpr size_t kRowsAhead = 8;

// The day every row of the table lies wholly on, if there is one.
template <typename Payload>
std::optional<int32_t> OneDayOfRows(const FlatTable<Payload>& table, const RowDayLists& days) {
  std::optional<int32_t> day;
  size_t n = 0;
  for (const auto& entry : table) {
    days.Prefetch(n + kRowsAhead);
    const std::span<const RowDay> list = days.At(n++);
    if (list.size() != 1 || (day && *day != list.front().day)) return std::nullopt;
    const DayCount whole = WholeRowDay(entry.payload, list.front().day);
    const RowDay& c = list.front();
    if (c.requests != whole.requests || c.clientErrors != whole.clientErrors || c.serverErrors != whole.serverErrors) {
      return std::nullopt;
    }
    day = c.day;
  }
  return day;
}

// A table's count, then per entry its key (summary_keys.h) and its payload
// packed; a table whose rows keep their days (rowDays) has its first day
// after the count and each row's days after its payload, or, when every row
// lies wholly on one day, that day as -1 - day after the count and nothing
// more.
template <typename Payload>
void WritePackedTable(std::string& out, const FlatTable<Payload>& table, KeyRule rule = KeyRule::kText,
                      std::span<const uint64_t> named = {}, const RowDayTable* rowDays = nullptr) {
  std::string scratch;
  summary_keys::KeyWriter keys(rule, named);
  AppendVarint(out, table.count());
  std::optional<RowDayLists> days;
  int32_t base = 0;
  bool oneDay = false;
  if constexpr (kKeepsDays<Payload>) {
    days.emplace(table, *rowDays);
    const std::optional<int32_t> day = OneDayOfRows(table, *days);
    oneDay = day.has_value();
    AppendVarint(out, Zigzag(oneDay ? -1 - *day : days->FirstDay()));
    base = days->FirstDay();
  }
  size_t n = 0;
  for (const auto& entry : table) {
    keys.Append(out, entry.hash, entry.key);
    AppendPackedPayload(out, entry.payload, scratch);
    if (days && !oneDay) {
      days->Prefetch(n + kRowsAhead);
      AppendDayCounts(out, days->At(n), base);
    }
    ++n;
  }
}

// Whether a day holds a request. A day cut to a time window may hold none,
// and is then not written: a reader refuses records that carry nothing.
bool HoldsRequests(const DayStats& day) {
  bool any = false;
  day.statusMinutes.ForEachHeld([&any](size_t, uint32_t count) { any = any || count != 0; });
  return any;
}

// The first second of the day that holds requests; 0 when none does.
size_t FirstBusySecond(const DayStats& day) {
  using Seconds = decltype(day.requestsPerSecond);
  for (size_t p = 0; p < Seconds::kPages; ++p) {
    const uint32_t* page = day.requestsPerSecond.Page(p);
    for (size_t i = 0; page != nullptr && i < Seconds::kPageElements && p * Seconds::kPageElements + i < Seconds::size(); ++i) {
      if (page[i] != 0) return p * Seconds::kPageElements + i;
    }
  }
  return 0;
}

// Every series as runs of its non-zero values: a day costs bytes in
// proportion to the minutes, seconds and registers that hold values. A day's
// only node series, the same as the day's status minutes when the log names
// one server, is written as a mark.
void WriteDay(std::string& out, const DayStats& day, int64_t& previousDay, summary_keys::NodeKeyWriter& nodeKeys) {
  AppendDayDate(out, day.date, previousDay);
  const DayOrigins origin(FirstBusySecond(day));
  AppendVarint(out, origin.second);
  AppendPagedRuns(out, day.statusMinutes, origin.status);
  AppendPagedRuns(out, day.bytesOutMinutes, origin.minute);
  AppendPagedRuns(out, day.bytesInMinutes, origin.minute);
  // The latency buckets as one series of u32, minute after minute.
  using LatencyPages = decltype(day.latencyMinutes);
  AppendPackedRuns<uint32_t>(
      out, LatencyPages::size() * kMinuteBuckets, LatencyPages::kPageElements * kMinuteBuckets,
      [&day](size_t p) -> const uint32_t* {
        const MinuteHistogram* page = day.latencyMinutes.Page(p);
        return page != nullptr ? page->data() : nullptr;
      },
      origin.latency);
  AppendPagedRuns(out, day.requestsPerSecond, origin.second);
  AppendPagedRuns(out, day.concurrencyDeltas, origin.second);
  AppendPagedRuns(out, day.hourRegisters, origin.hour);
  AppendPagedRuns(out, day.clientSketch);
  AppendVarint(out, day.nodeMinutes.count());
  for (const auto& entry : day.nodeMinutes) {
    nodeKeys.Append(out, entry.key);
    const bool asStatus = day.nodeMinutes.count() == 1 && entry.payload.counts == day.statusMinutes;
    AppendVarint(out, asStatus ? kNodeAsStatus : kNodeRuns);
    if (!asStatus) AppendPagedRuns(out, entry.payload.counts, origin.status);
  }
}

// The hashes a reader makes again from the keys of a table of text keys, in
// the order the table is written.
template <typename Payload>
std::vector<uint64_t> KeyHashesInOrder(const FlatTable<Payload>& table) {
  std::vector<uint64_t> hashes;
  hashes.reserve(table.count());
  for (const auto& entry : table) hashes.push_back(HashBytes(entry.key));
  return hashes;
}

// The nodes of each file, a node of the nodes table by its order there, from
// 1, as its key gives its hash; any other as 0 and its hash.
void WriteFileNodes(std::string& out, const std::vector<std::vector<uint64_t>>& fileNodes,
                    const std::vector<uint64_t>& nodes) {
  std::unordered_map<uint64_t, uint64_t, KeyedHashOfHash> orders;
  for (size_t i = 0; i < nodes.size(); ++i) orders.try_emplace(nodes[i], i + 1);
  AppendVarint(out, fileNodes.size());
  for (const std::vector<uint64_t>& list : fileNodes) {
    AppendVarint(out, list.size());
    for (uint64_t hash : list) {
      const auto at = orders.find(hash);
      AppendVarint(out, at != orders.end() ? at->second : 0);
      if (at == orders.end()) AppendU64(out, hash);
    }
  }
}

// The file's client sketch: a mark when it is the union of its days'
// sketches, as when every client came with a day, else its runs after
// another mark.
void WriteClientSketch(std::string& out, const Analysis& a) {
  std::vector<uint8_t> days(kHllRegisters, 0);
  for (const DayStats& day : a.days) {
    if (!HoldsRequests(day)) continue;
    day.clientSketch.ForEachHeld([&days](size_t i, uint8_t value) { days[i] = std::max(days[i], value); });
  }
  const bool ofDays = std::equal(days.begin(), days.end(), a.clientSketch.registers.begin());
  AppendVarint(out, ofDays ? kSketchOfDays : kSketchRuns);
  if (!ofDays) AppendVectorRuns(out, a.clientSketch.registers);
}

// Whether the analysis read an error log: only then is the rest of its
// statistics written, after a mark.
bool HoldsErrorLog(const HttpErrStats& stats) {
  return stats.lines != 0 || stats.badLines != 0 || stats.files != 0 || stats.bytes != 0 ||
         std::any_of(std::begin(stats.byCategory), std::end(stats.byCategory), [](uint64_t n) { return n != 0; }) ||
         stats.reasons.count() != 0 || stats.queues.count() != 0 || stats.parseClients.count() != 0 ||
         stats.parseUrls.count() != 0 || !stats.days.empty();
}

// The error log's count of lines stands with the file's counters.
void WriteHttpErr(std::string& out, const HttpErrStats& stats) {
  AppendVarint(out, HoldsErrorLog(stats) ? 1 : 0);
  if (!HoldsErrorLog(stats)) return;
  for (uint64_t counter : {stats.badLines, stats.files, stats.bytes}) AppendVarint(out, counter);
  AppendVarints(out, stats.byCategory, kHttpErrCategoryCount);
  WritePackedTable(out, stats.reasons);
  WritePackedTable(out, stats.queues);
  WritePackedTable(out, stats.parseClients);
  WritePackedTable(out, stats.parseUrls);
  auto holdsLines = [](const HttpErrDay& day) {
    return std::any_of(day.counts.begin(), day.counts.end(), [](uint32_t count) { return count != 0; });
  };
  AppendVarint(out, std::count_if(stats.days.begin(), stats.days.end(), holdsLines));
  int64_t previousDay = 0;
  for (const HttpErrDay& day : stats.days) {
    if (!holdsLines(day)) continue;
    AppendDayDate(out, day.date, previousDay);
    AppendVectorRuns(out, day.counts);
  }
}

// Room for a summary of the text a scan read: summaries of logs run to about
// 1.5% of their text (a generated GB log of a week or of a day: 14 to 17 MB),
// so a 32nd of it mostly holds the summary whole. Growing by doubling
// instead copies it at each step, and the copy at the last step held the
// summary about twice over: of a GB log, 16 MiB more at the peak of its
// writing. Room never written costs no memory.
size_t SummaryRoom(const ScanStats& scan) {
  constexpr uint64_t kLeast = uint64_t{1} << 20;
  constexpr uint64_t kMost = uint64_t{1} << 26;
  return static_cast<size_t>(std::clamp(scan.unpackedBytes / 32, kLeast, kMost));
}

}  // namespace

bool WriteSummary(const Analysis& a, const ScanStats& scan, const SummaryHeader& header, std::string& out) {
  out.clear();
  out.reserve(SummaryRoom(scan));

  AppendBytes(out, kSummaryMagic);
  AppendU32(out, kSummaryVersion);
  AppendText(out, header.machine);
  AppendText(out, header.logPath);
  AppendText(out, header.site);
  AppendFileName(out, header.fileName, header.logPath);
  AppendVarint(out, Zigzag(header.since));
  AppendVarint(out, Zigzag(header.until));
  AppendVarint(out, Zigzag(header.madeAt != 0 ? header.madeAt : platform::NowUnix()));

  // The bytes read and unpacked mostly equal the file's bytes.
  AppendVarint(out, scan.bytes);
  AppendVarint(out, Zigzag(static_cast<int64_t>(scan.bytesRead - scan.bytes)));
  AppendVarint(out, Zigzag(static_cast<int64_t>(scan.unpackedBytes - scan.bytes)));
  AppendVarint(out, scan.sections.size());
  for (const FieldsSection& section : scan.sections) WriteSection(out, section, header);

  for (uint64_t counter : {a.outsideWindow, a.lines, a.httpErr.lines, a.badLines, a.fieldsDirectives, a.outOfOrder,
                           a.timeTakenSum, a.timeTakenCount, a.bytesOutSum, a.bytesOutCount, a.bytesInSum,
                           a.bytesInCount, a.attackRequests, a.cardRequests, a.secretRequests,
                           a.sensitiveRequests, a.sensitiveServed, a.adminRequests, a.linesRead}) {
    AppendVarint(out, counter);
  }
  const uint64_t attacks[kAttackCategories] = {a.attackSql, a.attackScript, a.attackTraversal,
                                               a.attackCommand};
  AppendVarints(out, attacks, kAttackCategories);
  // An analysis not yet finished still holds its last run of field presence.
  uint64_t fieldCounts[kFieldCount];
  for (int f = 0; f < kFieldCount; ++f) {
    fieldCounts[f] = a.fieldCounts[f] + ((a.presenceMask >> f) & 1 ? a.presencePending : 0);
  }
  AppendVarints(out, fieldCounts, kFieldCount);
  AppendVarints(out, a.methodCounts, kMethodCount);
  AppendVectorRuns(out, a.statusCounts);
  AppendVectorRuns(out, a.responseTimes);

  AppendVarint(out, std::count_if(a.days.begin(), a.days.end(), HoldsRequests));
  int64_t previousDay = 0;
  summary_keys::NodeKeyWriter nodeKeys;
  for (const DayStats& day : a.days) {
    if (HoldsRequests(day)) WriteDay(out, day, previousDay, nodeKeys);
  }

  WritePackedTable(out, a.endpoints);
  WritePackedTable(out, a.endpointDays, KeyRule::kEndpointDay, KeyHashesInOrder(a.endpoints));
  WritePackedTable(out, a.clients, KeyRule::kText, {}, &a.clientDays);
  WritePackedTable(out, a.clientRisk);
  WritePackedTable(out, a.userAgents, KeyRule::kText, {}, &a.userAgentDays);
  WritePackedTable(out, a.referrerHosts);
  WritePackedTable(out, a.referrerLinks, KeyRule::kLink);
  WritePackedTable(out, a.brokenLinks, KeyRule::kLink);
  WritePackedTable(out, a.queryParameters);
  WritePackedTable(out, a.campaigns);
  WritePackedTable(out, a.secretParameters);
  WritePackedTable(out, a.secretValues);
  WritePackedTable(out, a.cardEndpoints);
  WritePackedTable(out, a.cardNumbers);
  WritePackedTable(out, a.ports, KeyRule::kPort);
  WritePackedTable(out, a.protocolVersions);
  WritePackedTable(out, a.attacks);
  WritePackedTable(out, a.users);
  WritePackedTable(out, a.fileTypes);
  WritePackedTable(out, a.statusCombos, KeyRule::kStatusCombo, {}, &a.statusComboDays);
  WritePackedTable(out, a.nodes);
  WritePackedTable(out, a.sites);
  WritePackedTable(out, a.hosts);

  WriteClientSketch(out, a);
  AppendVectorRuns(out, a.sessionSketch.registers);
  WriteHttpErr(out, a.httpErr);

  WriteFileNodes(out, a.fileNodes, KeyHashesInOrder(a.nodes));
  AppendVarints(out, a.cutRequests, kStatusClasses);
  // Only when there are any: a summary without them is laid out as those of
  // earlier builds, which did not write them. The same holds for the error
  // log's lines a window cut and those the agent left out, which follow.
  const auto any = [](const uint64_t* counts, size_t n) {
    return std::any_of(counts, counts + n, [](uint64_t count) { return count != 0; });
  };
  const HttpErrStats& errors = a.httpErr;
  const bool errorLinesLeft = any(errors.cutByCategory, kHttpErrCategoryCount) || errors.farDayLines != 0;
  if (errorLinesLeft || any(a.farDayRequests, kStatusClasses)) AppendVarints(out, a.farDayRequests, kStatusClasses);
  if (errorLinesLeft) {
    AppendVarints(out, errors.cutByCategory, kHttpErrCategoryCount);
    AppendVarint(out, errors.farDayLines);
  }
  return true;
}

}  // namespace tarv
