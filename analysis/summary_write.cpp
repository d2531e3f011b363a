// The summary writer: the layout front to back into one string.

#include <algorithm>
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

// The first n elements of a paged series; absent pages are written as the
// zeros they stand for.
template <typename T, size_t kLength, size_t kPageLength, typename Append>
void AppendPagedElements(std::string& out, const PagedArray<T, kLength, kPageLength>& values, size_t n,
                         Append append) {
  for (size_t p = 0; p * kPageLength < n; ++p) {
    const T* page = values.Page(p);
    size_t length = std::min(values.PageLength(p), n - p * kPageLength);
    if (page != nullptr) {
      append(page, length);
    } else {
      out.append(length * sizeof(T), '\0');
    }
  }
}

// A paged series as a counted array up to its last element that is not zero:
// readers add the elements stored and leave the others, so the zeros after it
// need not be written, and a day is never written larger than the elements it
// was read or counted with.
template <typename T, size_t kLength, size_t kPageLength>
void AppendPaged(std::string& out, const PagedArray<T, kLength, kPageLength>& values) {
  const size_t n = values.UsedLength();
  AppendU32(out, static_cast<uint32_t>(n));
  AppendPagedElements(out, values, n, [&out](const T* elements, size_t length) {
    AppendElements(out, elements, length);
  });
}

// A counted array of plain values, up to its last value that is not zero.
template <typename T>
void AppendUsed(std::string& out, const std::vector<T>& values) {
  size_t n = values.size();
  while (n > 0 && values[n - 1] == 0) --n;
  AppendCounted(out, values.data(), n);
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
  // The latency buckets as one array of u32, minute after minute.
  const size_t minutes = day.latencyMinutes.UsedLength();
  AppendU32(out, static_cast<uint32_t>(minutes * kMinuteBuckets));
  AppendPagedElements(out, day.latencyMinutes, minutes, [&out](const MinuteHistogram* page, size_t length) {
    for (size_t m = 0; m < length; ++m) AppendElements(out, page[m].data(), page[m].size());
  });
  WriteRuns(out, day.requestsPerSecond);
  WriteRuns(out, day.concurrencyDeltas);
  // The hours up to the last that holds a register, each up to its last
  // register.
  const size_t registers = day.hourRegisters.UsedLength();
  const uint32_t hours = static_cast<uint32_t>((registers + kHourPageBytes - 1) / kHourPageBytes);
  AppendU32(out, hours);
  for (uint32_t hour = 0; hour < hours; ++hour) {
    const uint8_t* page = day.hourRegisters.Page(hour);
    uint32_t used = page != nullptr ? kHourPageBytes : 0;
    if (page != nullptr && std::all_of(page, page + kHourPageBytes, [](uint8_t r) { return r == 0; })) used = 0;
    AppendU32(out, used);
    if (used > 0) AppendElements(out, page, used);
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
    AppendUsed(out, day.counts);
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
