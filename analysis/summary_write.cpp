// The summary writer: the layout front to back into one string.

#include <bit>
#include <cstring>
#include <type_traits>

#include "analysis/summary_file.h"
#include "analysis/summary_layout.h"
#include "platform/clock.h"

namespace tarv {
namespace {

using namespace summary_layout;

// Appends n integers little-endian; on a little-endian machine that is their
// memory image.
template <typename T>
void AppendElements(std::string& out, const T* values, size_t n) {
  static_assert(std::is_integral_v<T>);
  if constexpr (std::endian::native == std::endian::little) {
    out.append(reinterpret_cast<const char*>(values), n * sizeof(T));
  } else {
    for (size_t i = 0; i < n; ++i) {
      AppendLittleEndian(out, static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(values[i])),
                         sizeof(T));
    }
  }
}

template <typename T>
void AppendCounted(std::string& out, const T* values, size_t n) {
  AppendU32(out, static_cast<uint32_t>(n));
  AppendElements(out, values, n);
}

void AppendString(std::string& out, std::string_view text) {
  AppendU32(out, static_cast<uint32_t>(text.size()));
  AppendBytes(out, text);
}

void WriteSection(std::string& out, const FieldsSection& section, const SummaryHeader& header) {
  const LineFormat& format = section.format;
  AppendU64(out, section.offset);
  if (!section.label.empty()) {
    AppendString(out, section.label);
  } else if (section.fileIndex < header.labels.size()) {
    AppendString(out, header.labels[section.fileIndex]);
  } else {
    AppendString(out, {});
  }
  AppendCounted(out, format.columnField, kColumnMapLength);
  AppendCounted(out, format.fieldColumn, kFieldMapLength);
  AppendU32(out, static_cast<uint32_t>(format.columnNames.size()));
  for (const std::string& name : format.columnNames) AppendString(out, name);
  AppendI64(out, format.lastColumn);
  AppendU64(out, format.schemaId);
  const uint8_t flags[kFlagCount] = {format.valid,        format.ncsa, format.vhostFirst, format.combined,
                                     format.trailingTime, format.json, format.custom};
  AppendCounted(out, flags, kFlagCount);
  AppendString(out, format.name != nullptr ? format.name : "w3c");
  AppendU32(out, static_cast<uint32_t>(format.steps.size()));
  for (const FormatStep& step : format.steps) {
    AppendString(out, step.literal);
    AppendI64(out, step.field);
  }
}

// Only the stretches of non-zero elements, each with its start and length: an
// idle day costs a few bytes instead of two full arrays of seconds.
template <typename T>
void WriteRuns(std::string& out, const std::vector<T>& values) {
  AppendU32(out, static_cast<uint32_t>(values.size()));
  size_t countAt = out.size();
  AppendU32(out, 0);
  uint32_t runs = 0;
  size_t i = 0;
  while (i < values.size()) {
    if (values[i] == 0) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < values.size() && values[end] != 0) ++end;
    AppendU32(out, static_cast<uint32_t>(i));
    AppendCounted(out, values.data() + i, end - i);
    ++runs;
    i = end;
  }
  for (int b = 0; b < 4; ++b) out[countAt + b] = static_cast<char>((runs >> (8 * b)) & 0xFF);
}

void WriteDay(std::string& out, const DayStats& day) {
  AppendU32(out, day.date);
  AppendCounted(out, day.statusMinutes.data(), day.statusMinutes.size());
  AppendCounted(out, day.bytesOutMinutes.data(), day.bytesOutMinutes.size());
  AppendCounted(out, day.bytesInMinutes.data(), day.bytesInMinutes.size());
  AppendU32(out, static_cast<uint32_t>(day.latencyMinutes.size() * kMinuteBuckets));
  for (const MinuteHistogram& minute : day.latencyMinutes) AppendElements(out, minute.data(), minute.size());
  WriteRuns(out, day.requestsPerSecond);
  WriteRuns(out, day.concurrencyDeltas);
  uint32_t pages = static_cast<uint32_t>(day.hourRegisters.size() / kHourPageBytes);
  AppendU32(out, pages);
  for (uint32_t page = 0; page < pages; ++page) {
    AppendCounted(out, day.hourRegisters.data() + size_t{page} * kHourPageBytes, kHourPageBytes);
  }
  AppendCounted(out, day.clientSketch.registers.data(), day.clientSketch.registers.size());
  WriteTable(out, day.nodeMinutes);
}

void WriteHttpErr(std::string& out, const HttpErrStats& stats) {
  AppendU64(out, stats.lines);
  AppendU64(out, stats.badLines);
  AppendU64(out, stats.files);
  AppendU64(out, stats.bytes);
  AppendCounted(out, stats.byCategory, kHttpErrCategoryCount);
  WriteTable(out, stats.reasons);
  WriteTable(out, stats.queues);
  WriteTable(out, stats.parseClients);
  WriteTable(out, stats.parseUrls);
  AppendU64(out, stats.days.size());
  for (const HttpErrDay& day : stats.days) {
    AppendU32(out, day.date);
    AppendCounted(out, day.counts.data(), day.counts.size());
  }
}

}  // namespace

bool WriteSummary(const Analysis& a, const ScanStats& scan, const SummaryHeader& header, std::string& out) {
  out.clear();
  out.reserve(size_t{1} << 20);

  AppendBytes(out, kSummaryMagic);
  AppendU32(out, kSummaryVersion);
  AppendString(out, header.machine);
  AppendString(out, header.logPath);
  AppendString(out, header.site);
  AppendString(out, header.fileName);
  AppendI64(out, header.since);
  AppendI64(out, header.until);
  AppendI64(out, header.madeAt != 0 ? header.madeAt : platform::NowUnix());

  AppendU64(out, scan.bytes);
  AppendU64(out, scan.bytesRead);
  AppendU64(out, scan.unpackedBytes);
  AppendU32(out, static_cast<uint32_t>(scan.sections.size()));
  for (const FieldsSection& section : scan.sections) WriteSection(out, section, header);

  for (uint64_t counter : {a.outsideWindow, a.lines, a.badLines, a.fieldsDirectives, a.outOfOrder,
                           a.timeTakenSum, a.timeTakenCount, a.bytesOutSum, a.bytesOutCount, a.bytesInSum,
                           a.bytesInCount, a.attackRequests, a.cardRequests, a.secretRequests,
                           a.sensitiveRequests, a.sensitiveServed, a.adminRequests, a.linesRead}) {
    AppendU64(out, counter);
  }
  const uint64_t attacks[kAttackCategories] = {a.attackSql, a.attackScript, a.attackTraversal,
                                               a.attackCommand};
  AppendCounted(out, attacks, kAttackCategories);
  // An analysis not yet finished still holds its last run of field presence.
  uint64_t fieldCounts[kFieldCount];
  for (int f = 0; f < kFieldCount; ++f) {
    fieldCounts[f] = a.fieldCounts[f] + ((a.presenceMask >> f) & 1 ? a.presencePending : 0);
  }
  AppendCounted(out, fieldCounts, kFieldCount);
  AppendCounted(out, a.methodCounts, kMethodCount);
  AppendCounted(out, a.statusCounts.data(), a.statusCounts.size());
  AppendCounted(out, a.responseTimes.data(), a.responseTimes.size());

  AppendU64(out, a.days.size());
  for (const DayStats& day : a.days) WriteDay(out, day);

  WriteTable(out, a.endpoints);
  WriteTable(out, a.endpointDays);
  WriteTable(out, a.clients);
  WriteTable(out, a.clientRisk);
  WriteTable(out, a.userAgents);
  WriteTable(out, a.referrerHosts);
  WriteTable(out, a.referrerLinks);
  WriteTable(out, a.brokenLinks);
  WriteTable(out, a.queryParameters);
  WriteTable(out, a.campaigns);
  WriteTable(out, a.secretParameters);
  WriteTable(out, a.secretValues);
  WriteTable(out, a.cardEndpoints);
  WriteTable(out, a.cardNumbers);
  WriteTable(out, a.ports);
  WriteTable(out, a.protocolVersions);
  WriteTable(out, a.attacks);
  WriteTable(out, a.users);
  WriteTable(out, a.fileTypes);
  WriteTable(out, a.statusCombos);
  WriteTable(out, a.nodes);
  WriteTable(out, a.sites);
  WriteTable(out, a.hosts);

  AppendCounted(out, a.clientSketch.registers.data(), a.clientSketch.registers.size());
  AppendCounted(out, a.sessionSketch.registers.data(), a.sessionSketch.registers.size());
  WriteHttpErr(out, a.httpErr);

  AppendU64(out, a.fileNodes.size());
  for (const std::vector<uint64_t>& list : a.fileNodes) AppendCounted(out, list.data(), list.size());
  return true;
}

}  // namespace tarv
