// The block parser on arbitrary bytes: it must stay inside the block (and the
// 64 bytes of slack the kernels may read), whatever the lines, directives and
// end offset, and every record it makes must point into the block.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "logs/formats/access_log_detect.h"
#include "logs/formats/custom_format.h"
#include "logs/formats/json_lines_detect.h"
#include "logs/formats/w3c_fields.h"
#include "logs/lines/block_parser.h"
#include "logs/lines/line_index.h"
#include "logs/query/query.h"
#include "platform/cpu.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr size_t kSlack = 64;
constexpr uint64_t kBase = 1000;

// The first byte chooses the setting: bit 0 a W3C format given from the start
// (else the file's own "#Fields:" lines must set one), bit 1 the best index
// kernel (else scalar), bit 2 an end offset taken from the next two bytes,
// bit 3 a split of the text into two blocks at its middle line end, bit 4
// the full statistics (else a search that keeps every line, which spares each
// run the cost of the day series), bits 5 and 6 instead of W3C an access-log,
// JSON-lines or custom format.
struct Setting {
  int kind;  // 0 W3C, 1 access log, 2 JSON lines, 3 custom
  bool givenFormat;
  bool vectorKernel;
  bool endOffset;
  bool twoBlocks;
  bool statistics;
};

void CheckSlice(tarv::Slice slice, const char* begin, const char* end) {
  if (slice.length == 0) return;
  Check(slice.data >= begin && slice.data + slice.length <= end);
}

// A search for a word of the text parses only the lines that hold it; what
// it finds, the lines it counts and the directives it follows must be those
// of parsing every line and matching each record.
const tarv::Query* observedQuery = nullptr;
uint64_t observedMatches = 0;

void MatchRecord(const tarv::LogRecord& record) {
  if (tarv::MatchQuery(*observedQuery, record)) ++observedMatches;
}

struct SearchOutcome {
  bool reached = false;
  uint64_t linesRead = 0;
  uint64_t directives = 0;
  uint64_t matches = 0;
  std::vector<uint64_t> sectionOffsets;
};

SearchOutcome RunSearch(const Setting& setting, const char* block, size_t size, uint64_t end,
                        tarv::LineFormat format, const tarv::Query& query) {
  const uint32_t level =
      setting.vectorKernel ? tarv::platform::BestSimdLevel(tarv::platform::CpuFeatures()) : 0;
  auto state = std::make_unique<tarv::ParseState>(tarv::IndexKernelForLevel(level));
  tarv::Analysis analysis;
  analysis.search = &query;
  analysis.searchLimit = 1000;
  std::vector<tarv::FieldsSection> sections;
  SearchOutcome outcome;
  outcome.reached = tarv::ParseBlock(*state, block, size, kBase, end, format, analysis, sections);
  tarv::FlushRecords(*state, analysis);
  outcome.linesRead = analysis.linesRead;
  outcome.directives = analysis.fieldsDirectives;
  outcome.matches = analysis.searchMatches;
  for (const tarv::FieldsSection& section : sections) outcome.sectionOffsets.push_back(section.offset);
  return outcome;
}

void CheckPrefilteredSearch(const Setting& setting, const uint8_t* data, size_t size, uint64_t end,
                            const tarv::LineFormat& format) {
  std::unique_ptr<char[]> block(new char[size + kSlack]);
  std::memcpy(block.get(), data, size);
  std::memset(block.get() + size, 0, kSlack);
  // A word of one to four bytes from the text itself, so that it is found.
  const size_t at = size / 3;
  std::string word(block.get() + at, std::min<size_t>(size - at, 1 + data[size / 2] % 4));
  for (char& c : word) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  tarv::Query wordQuery;
  tarv::QueryTerm term;
  term.values.push_back(word);
  wordQuery.terms.push_back(term);
  static const tarv::Query everyLine;

  // The records of both that match the word, counted before their dates are
  // judged, which neither parse does differently.
  observedQuery = &wordQuery;
  tarv::SetRecordObserver(MatchRecord);
  observedMatches = 0;
  SearchOutcome full = RunSearch(setting, block.get(), size, end, format, everyLine);
  full.matches = observedMatches;
  observedMatches = 0;
  SearchOutcome filtered = RunSearch(setting, block.get(), size, end, format, wordQuery);
  filtered.matches = observedMatches;
  tarv::SetRecordObserver(nullptr);
  Check(filtered.reached == full.reached);
  Check(filtered.linesRead == full.linesRead);
  Check(filtered.directives == full.directives);
  Check(filtered.matches == full.matches);
  Check(filtered.sectionOffsets == full.sectionOffsets);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const Setting setting{data[0] >> 5 & 3,   (data[0] & 1) != 0, (data[0] & 2) != 0,
                        (data[0] & 4) != 0, (data[0] & 8) != 0, (data[0] & 16) != 0};
  const uint64_t end = setting.endOffset ? kBase + (uint64_t{data[1]} << 8 | data[2]) : tarv::kNoEndOffset;
  data += 3;
  size -= 3;

  // The text with zeroed slack, in memory of exactly that size.
  std::unique_ptr<char[]> block(new char[size + kSlack]);
  std::memcpy(block.get(), data, size);
  std::memset(block.get() + size, 0, kSlack);

  const uint32_t level =
      setting.vectorKernel ? tarv::platform::BestSimdLevel(tarv::platform::CpuFeatures()) : 0;
  auto state = std::make_unique<tarv::ParseState>(tarv::IndexKernelForLevel(level));
  tarv::LineFormat format;
  if (setting.kind == 1) {
    format = tarv::BuildNcsaFormat(setting.givenFormat, true, 1);
  } else if (setting.kind == 2) {
    format = tarv::BuildJsonFormat({"time_local", "remote_addr", "request", "status", "body_bytes_sent",
                                    "request_time", "http_user_agent", "http_x_forwarded_for"});
  } else if (setting.kind == 3) {
    std::string error;
    tarv::ParseLogFormat("$time_iso8601 $remote_addr \"$request\" $status $body_bytes_sent $request_time",
                         format, error);
  } else if (setting.givenFormat) {
    format = tarv::ParseFieldsDirective(
        "#Fields: date time s-sitename s-computername s-ip cs-method cs-uri-stem cs-uri-query s-port "
        "cs-username c-ip cs-version cs(User-Agent) cs(Referer) cs-host sc-status sc-substatus "
        "sc-win32-status sc-bytes cs-bytes time-taken X-Forwarded-For");
  }
  const tarv::LineFormat format0 = format;
  static const tarv::Query everyLine;
  tarv::Analysis analysis;
  if (!setting.statistics) {
    analysis.search = &everyLine;
    analysis.searchLimit = 1000;
  }
  std::vector<tarv::FieldsSection> sections;

  size_t first = size;
  if (setting.twoBlocks) {
    const void* lf = std::memchr(block.get() + size / 2, '\n', size - size / 2);
    if (lf != nullptr) first = static_cast<size_t>(static_cast<const char*>(lf) - block.get()) + 1;
  }
  const char* begin = block.get();
  const char* stop = block.get() + size;
  bool reached = tarv::ParseBlock(*state, begin, first, kBase, end, format, analysis, sections);
  for (uint64_t i = 0; i < state->count; ++i) {
    const tarv::LogRecord& r = state->records[i];
    Check(r.offset >= kBase && r.offset < end && r.offset < kBase + size);
    CheckSlice(r.line, begin, stop);
    for (tarv::Slice s :
         {r.uriStem, r.uriQuery, r.clientIp, r.forwardedFor, r.userAgent, r.referer, r.userName, r.host,
          r.siteName, r.computerName, r.serverIp, r.protocolVersion, r.client}) {
      CheckSlice(s, r.line.data, r.line.data + r.line.length);
    }
  }
  tarv::FlushRecords(*state, analysis);
  if (!reached && first < size) {
    tarv::ParseBlock(*state, begin + first, size - first, kBase + first, end, format, analysis, sections);
    tarv::FlushRecords(*state, analysis);
  }
  Check(analysis.linesRead <= size);
  // A directive that repeats the one before it starts no section.
  Check(sections.size() <= analysis.fieldsDirectives);
  for (size_t i = 0; i < sections.size(); ++i) {
    Check(sections[i].offset >= kBase && sections[i].offset < kBase + size);
    Check(i == 0 || !tarv::SameFormat(*sections[i - 1].format, *sections[i].format));
  }
  tarv::FinishAnalysis(analysis);
  if (!setting.statistics && size != 0) CheckPrefilteredSearch(setting, data, size, end, format0);
  return 0;
}
