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
  const LineFormat& format = *section.format;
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

// A paged series as a counted array of its full length; absent pages are
// written as the zeros they stand for.
template <typename T, size_t kLength, size_t kPageLength>
void AppendPaged(std::string& out, const PagedArray<T, kLength, kPageLength>& values) {
  AppendU32(out, static_cast<uint32_t>(kLength));
  for (size_t p = 0; p < values.kPages; ++p) {
    const T* page = values.Page(p);
    size_t n = values.PageLength(p);
    if (page != nullptr) {
      AppendElements(out, page, n);
    } else {
      out.append(n * sizeof(T), '\0');
    }
  }
}

// Only the stretches of non-zero elements, each with its start and length: an
// idle day costs a few bytes instead of two full arrays of seconds.
template <typename T, size_t kLength, size_t kPageLength>
void WriteRuns(std::string& out, const PagedArray<T, kLength, kPageLength>& values) {
  AppendU32(out, static_cast<uint32_t>(kLength));
  size_t countAt = out.size();
  AppendU32(out, 0);
  uint32_t runs = 0;
  size_t i = 0;
  while (i < kLength) {
    if (values.Page(i / kPageLength) == nullptr) {
      i = (i / kPageLength + 1) * kPageLength;
      continue;
    }
    if (values[i] == 0) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < kLength && values[end] != 0) ++end;
    AppendU32(out, static_cast<uint32_t>(i));
    AppendU32(out, static_cast<uint32_t>(end - i));
    for (size_t k = i; k < end; ++k) AppendElements(out, &values[k], 1);
    ++runs;
    i = end;
  }
  for (int b = 0; b < 4; ++b) out[countAt + b] = static_cast<char>((runs >> (8 * b)) & 0xFF);
}

void WriteDay(std::string& out, const DayStats& day) {
  AppendU32(out, day.date);
  AppendPaged(out, day.statusMinutes);
  AppendPaged(out, day.bytesOutMinutes);
  AppendPaged(out, day.bytesInMinutes);
  AppendU32(out, static_cast<uint32_t>(day.latencyMinutes.size() * kMinuteBuckets));
  for (size_t p = 0; p < day.latencyMinutes.kPages; ++p) {
    const MinuteHistogram* page = day.latencyMinutes.Page(p);
    size_t minutes = day.latencyMinutes.PageLength(p);
    if (page == nullptr) {
      out.append(minutes * sizeof(MinuteHistogram), '\0');
      continue;
    }
    for (size_t m = 0; m < minutes; ++m) AppendElements(out, page[m].data(), page[m].size());
  }
  WriteRuns(out, day.requestsPerSecond);
  WriteRuns(out, day.concurrencyDeltas);
  AppendU32(out, kHoursPerDay);
  for (uint32_t hour = 0; hour < kHoursPerDay; ++hour) {
    AppendU32(out, kHourPageBytes);
    const uint8_t* page = day.hourRegisters.Page(hour);
    if (page != nullptr) {
      AppendElements(out, page, kHourPageBytes);
    } else {
      out.append(kHourPageBytes, '\0');
    }
  }
  AppendPaged(out, day.clientSketch);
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
