// Reads arbitrary bytes as a summary file into a fresh analysis, as the
// summary loader does, and checks that whatever was read successfully merges
// into a total, finishes, makes a whole report, and writes back to a summary
// that reads again to the same figures.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/summary_file.h"
#include "report/context.h"
#include "scan/sources.h"

namespace {

// The reader takes memory only in proportion to the bytes it reads, and
// every day it accepts holds requests, so inputs of any size are read,
// reported and written back.

// Written with the scan counters read, which bound the lines it may hold.
void CheckWritesBack(const tarv::Analysis& a, const tarv::ScanStats& scan, const tarv::SummaryHeader& header) {
  std::string written;
  tarv::WriteSummary(a, scan, header, written);
  auto again = std::make_unique<tarv::Analysis>();
  tarv::ScanStats counters;
  tarv::SummaryHeader readHeader;
  std::string error;
  if (!tarv::ReadSummary(written, *again, counters, readHeader, error)) std::abort();
  // Days that hold nothing, which older versions may carry, are not written.
  if (again->lines != a.lines || again->days.size() > a.days.size() ||
      again->endpoints.count() != a.endpoints.count() || again->nodes.count() != a.nodes.count() ||
      again->httpErr.days.size() > a.httpErr.days.size() || again->fileNodes.size() != a.fileNodes.size() ||
      readHeader.machine != header.machine) {
    std::abort();
  }
  // Written again it holds the same: not always in as many bytes, since the
  // order of a table's slots, which a per-process hash seed decides, changes
  // the deltas between its entries.
  std::string rewritten;
  tarv::WriteSummary(*again, scan, readHeader, rewritten);
  auto third = std::make_unique<tarv::Analysis>();
  tarv::ScanStats thirdCounters;
  if (!tarv::ReadSummary(rewritten, *third, thirdCounters, readHeader, error) || third->lines != again->lines ||
      third->days.size() != again->days.size() || third->endpointDays.count() != again->endpointDays.count() ||
      third->clients.count() != again->clients.count()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  tarv::SummaryHeader peeked;
  uint64_t lines = 0;
  std::string peekError;
  bool peekOk = tarv::PeekSummaryHeader(input, peeked, lines, peekError);

  auto a = std::make_unique<tarv::Analysis>();
  tarv::ScanStats counters;
  tarv::SummaryHeader header;
  std::string error;
  bool ok = tarv::ReadSummary(input, *a, counters, header, error);
  if (ok != error.empty() ||
      (!ok && error != "summaryInvalid" && error != "summaryVersion" && error != "summaryTooCostly")) {
    std::abort();
  }
  // A whole summary has a readable header and line count, an error log's
  // lines among them from version 7 on.
  const uint64_t listed = a->lines + (header.version >= tarv::kPackedHeaderSummaryVersion ? a->httpErr.lines : 0);
  if (ok && (!peekOk || lines != listed || peeked.machine != header.machine)) std::abort();
  if (!ok) return 0;

  // As the summary loader does: merged into a total, which is finished and
  // reported.
  auto total = std::make_unique<tarv::Analysis>();
  tarv::MergeAnalysis(*total, *a);
  tarv::FinishAnalysis(*total);
  tarv::FinishAnalysis(*a);
  tarv::SourceSet set;
  const tarv::ReportInput reportInput = tarv::MakeReportInput(header.fileName, set, *total, counters);
  tarv::ReportOutput report;
  tarv::BuildReportJson(report, reportInput, tarv::ReportOptions());
  if (report.json.empty()) std::abort();

  header.madeAt = 1;
  CheckWritesBack(*a, counters, header);
  return 0;
}
