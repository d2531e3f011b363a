// Turns arbitrary bytes into log records (numbers from a header, texts split
// at newlines) and adds them to analyses with varying options, then merges and
// finishes them: no input may take the accumulation outside its buffers. The
// records are also added as a pipelined scan adds them, their clients,
// endpoints and sample keys split off into two partitions, which must give
// the summary and the sample lines of one pass exactly.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/summary_file.h"
#include "core/hash.h"
#include "fuzz/fuzz_input.h"
#include "scan/ordered_parts.h"

namespace {

using tarv::fuzz::TakeText;
using tarv::fuzz::TakeU32;

// Dates and numbers are mostly valid, so that the deeper steps are reached,
// and sometimes raw.
tarv::LogRecord MakeRecord(std::string_view& in) {
  tarv::LogRecord r;
  uint32_t a = TakeU32(in), b = TakeU32(in), c = TakeU32(in), d = TakeU32(in);
  r.date = (a & 0x80000000u) ? static_cast<int32_t>(a) : static_cast<int32_t>(20260101 + a % 3);
  r.time = (b & 0x80000000u) ? static_cast<int32_t>(b) : static_cast<int32_t>(b % 86400);
  r.status = (c & 0x80000000u) ? static_cast<int32_t>(c) : static_cast<int32_t>(c % 600);
  r.substatus = static_cast<int32_t>(c >> 16 & 3) - 1;
  r.win32Status = (d & 1) ? 64 : static_cast<int32_t>(d >> 24) - 1;
  r.port = static_cast<int32_t>(d >> 8 & 0xFFFF) - 1;
  r.method = (d & 0x80000000u) ? static_cast<int32_t>(d) : static_cast<int32_t>(d >> 4 & 7);
  r.hasTimeTaken = d & 2;
  r.timeTaken = uint64_t{b} * (a | 1);
  r.hasBytesSent = d & 4;
  r.bytesSent = a;
  r.hasBytesReceived = d & 8;
  r.bytesReceived = b;
  r.fieldMask = a ^ b;
  tarv::Slice* texts[] = {&r.uriStem,  &r.uriQuery,        &r.clientIp, &r.forwardedFor, &r.userAgent,
                          &r.referer,  &r.userName,        &r.host,     &r.siteName,     &r.computerName,
                          &r.serverIp, &r.protocolVersion, &r.client,   &r.line};
  for (tarv::Slice* t : texts) *t = TakeText(in);
  r.clientHash = r.client.empty() || (a & 16) ? 0 : tarv::HashBytes(r.client.view());
  r.lineNumber = a;
  r.offset = b;
  r.schemaId = c & 3;
  return r;
}

void Configure(tarv::Analysis& a, uint32_t options) {
  a.skip = options & 0x7FF;
  a.keepLineText = options >> 11 & 1;
  if (options >> 12 & 1) {
    a.since = 1767225600 + (options >> 13 & 0xFFFF) * 60;
    a.until = a.since + 86400 * 20;
  }
}

std::string Summary(const tarv::Analysis& a) {
  tarv::SummaryHeader header;
  header.madeAt = 1;
  std::string bytes;
  tarv::WriteSummary(a, tarv::ScanStats{}, header, bytes);
  return bytes;
}

// The sample entries of an analysis: per key its count and line numbers.
std::map<uint64_t, std::vector<uint64_t>> SampleDigest(const tarv::Analysis& a) {
  std::map<uint64_t, std::vector<uint64_t>> digest;
  for (size_t i = 0; i < a.samples.size() && i < a.sampleKeys.size(); ++i) {
    const tarv::LineSamples& s = a.samples[i];
    std::vector<uint64_t>& lines = digest[a.sampleKeys[i]];
    for (int k = 0; k < s.firstCount; ++k) lines.push_back(s.first[k].lineNumber);
    for (int k = 0; k < s.lastCount; ++k) lines.push_back(s.last[k].lineNumber);
    std::sort(lines.begin(), lines.end());
    lines.push_back(s.count);
  }
  return digest;
}

// One pass against the records added as a pipelined scan adds them: all but
// the keyed state on one analysis, which leaves requests in a sink, and the
// clients, endpoints and sample keys by the partition that owns them.
void ComparePartitioned(const std::vector<tarv::LogRecord>& records, uint32_t options) {
  auto whole = std::make_unique<tarv::Analysis>();
  Configure(*whole, options);
  for (const tarv::LogRecord& r : records) tarv::AddRecord(*whole, r);
  tarv::FinishAnalysis(*whole);

  auto rest = std::make_unique<tarv::Analysis>();
  Configure(*rest, options);
  rest->clientsElsewhere = true;
  // Handed on in batches from one batch array, as a scan's parse hands them on.
  auto state = std::make_unique<tarv::ParseState>(nullptr);
  auto counts = std::make_unique<tarv::Analysis>();
  tarv::ParsedPart part;
  tarv::StartPart(part, *state, *counts, *rest, 0, 2);
  for (const tarv::LogRecord& r : records) {
    state->records[state->count] = r;
    if (++state->count == tarv::kRecordBatch) tarv::FlushRecords(*state, *counts);
  }
  tarv::EndPart(part, *state, *counts, 0);
  rest->requests = nullptr;
  for (uint8_t owned = 0; owned < 2; ++owned) {
    auto owner = std::make_unique<tarv::Analysis>();
    Configure(*owner, options);
    tarv::AddOwnedRecords(*owner, part.sink, owned);
    tarv::MergeAnalysis(*rest, *owner);
  }
  rest->clientsElsewhere = false;
  // The days in the order one pass meets them, as a scan orders them.
  std::vector<uint32_t> dates;
  for (const tarv::DayStats& day : whole->days) dates.push_back(day.date);
  tarv::OrderDays(*rest, dates);
  tarv::FinishAnalysis(*rest);
  if (Summary(*rest) != Summary(*whole) || SampleDigest(*rest) != SampleDigest(*whole)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  uint32_t options = TakeU32(in);
  static const std::vector<std::string> columns = {"date", "time", "cs-uri-stem"};
  std::unique_ptr<tarv::Analysis> parts[2] = {std::make_unique<tarv::Analysis>(),
                                              std::make_unique<tarv::Analysis>()};
  for (auto& part : parts) Configure(*part, options);
  std::vector<tarv::LogRecord> records;
  while (!in.empty() && records.size() < 64) {
    tarv::LogRecord r = MakeRecord(in);
    r.columns = (records.size() & 1) ? &columns : nullptr;
    tarv::AddRecord(*parts[records.size() % 2], r);
    records.push_back(r);
  }
  ComparePartitioned(records, options);
  tarv::NoteFileNodes(*parts[0]);
  tarv::MergeAnalysis(*parts[0], *parts[1]);
  tarv::FinishAnalysis(*parts[0]);
  tarv::FinishAnalysis(*parts[0]);
  return 0;
}
