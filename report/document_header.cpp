/*
 * Writes the opening members of the report, from the schema version to the summary, into the
 * object its caller has already begun. The options, scan statistics and source set come straight
 * from the input, while the summary rests on the prepared totals and the rated advice, so both
 * must be ready beforehand. A missing source set or missing scan statistics still yield a header
 * with the same main members.
 */
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "core/version.h"
#include "logs/lines/line_index.h"
#include "platform/clock.h"
#include "report/document.h"
#include "report/document_severity.h"
#include "report/histograms.h"
#include "scan/sources.h"
#include "scan/summary_sources.h"

namespace tarv {
namespace {

void WriteOptions(JsonWriter& w, const ReportOptions& options) {
  w.Key("options").BeginObject(true);
  w.Key("top").Int64(options.top).Key("apdexThresholdMs").UInt64(options.apdexThresholdMs);
  w.Key("endpointLimit").UInt64(options.endpointLimit).KeyBool("masked", options.masked);
  // The extreme values mean unset, so each bound is written only when chosen: with just a start
  // the window holds "from" alone, and with neither there is no window member.
  const bool hasFrom = options.from != std::numeric_limits<int64_t>::min();
  const bool hasTo = options.to != std::numeric_limits<int64_t>::max();
  if (hasFrom || hasTo) {
    w.Key("window").BeginObject(true);
    if (hasFrom) w.KeyString("from", FormatIsoTime(options.from));
    if (hasTo) w.KeyString("to", FormatIsoTime(options.to));
    w.EndObject();
  }
  w.EndObject();
}

void WriteScan(JsonWriter& w, const ScanStats& scan) {
  w.Key("scan").BeginObject(true).KeyDouble("seconds", scan.seconds, 3);
  w.Key("threads").UInt64(scan.threads).KeyCString("kernel", SimdLevelName(scan.simdLevel));
  w.Key("bytesRead").UInt64(scan.bytesRead).Key("reruns").UInt64(scan.reruns).EndObject();
}

// A folder or archive is named by the last parts of its roots; a single log
// by the label of the first one that was read.
std::string SourceName(const ReportInput& input) {
  const SourceSet* set = input.sources;
  if (set == nullptr || !set->multi) return input.firstSourceName;
  std::string name;
  auto append = [&name](const std::string& root) {
    const std::string part = SourceLabel(root);
    if (!name.empty()) name += " + ";
    name += part;
  };
  // A set without roots falls back to its own name; the loop below then adds nothing.
  if (set->roots.empty()) append(set->name);
  for (const std::string& root : set->roots) append(root);
  return name;
}

uint64_t FilesRead(const SourceSet* set) {
  // Anything but a multi-file set counts as one file, without looking at whether it was read.
  if (set == nullptr || !set->multi) return 1;
  uint64_t read = 0;
  for (const SourceFile& file : set->files) read += file.readOk != 0;
  return read;
}

void WriteSources(ReportContext& ctx, const ScanStats& scan) {
  JsonWriter& w = ctx.writer;
  const SourceSet* set = ctx.input->sources;
  // The array holds a single entry even for a set of many files; "files" carries how many of them
  // were read.
  w.Key("sources").BeginArray(false).BeginObject(true);
  w.KeyString("path", ctx.input->sourceLabel).KeyString("name", SourceName(*ctx.input));
  w.Key("bytes").UInt64(scan.bytes);
  // The unpacked size appears only when it tells more than "bytes": 100 and 100 leave it out, 100
  // and 900 write it.
  if (scan.unpackedBytes != 0 && scan.unpackedBytes != scan.bytes) {
    w.Key("unpackedBytes").UInt64(scan.unpackedBytes);
  }
  w.KeyCString("format", CommonFormatName(ctx)).KeyBool("folder", set != nullptr && set->multi);
  w.Key("files").UInt64(FilesRead(set));
  w.EndObject().EndArray();
}

void WriteSummary(ReportContext& ctx, const ReportOutput& out) {
  uint64_t bySeverity[3] = {0, 0, 0};
  for (const Advice& advice : ctx.advice) {
    // A severity of 3 or more would index past the array, so it is left out of all three counts.
    if (advice.severity < 3) ++bySeverity[advice.severity];
  }
  JsonWriter& w = ctx.writer;
  w.Key("summary").BeginObject(true).KeyCString("severity", SeverityWord(out.worstSeverity));
  w.KeyBool("somethingWrong", out.somethingWrong).Key("requests").UInt64(ctx.validLines);
  w.Key("critical").UInt64(bySeverity[2]).Key("warning").UInt64(bySeverity[1]);
  w.Key("info").UInt64(bySeverity[0]);
  // A report of part of its files says so before any figure: how many could
  // not be read, and the most common reason.
  std::map<std::string, uint64_t> notRead;
  if (ctx.input->sources != nullptr) {
    for (const SourceFile& file : ctx.input->sources->files) {
      if (FileCouldNotBeRead(file)) ++notRead[file.error];
    }
  }
  // The search below starts from the first entry, which exists only when the map is not empty.
  if (!notRead.empty()) {
    uint64_t files = 0;
    auto most = notRead.begin();
    for (auto it = notRead.begin(); it != notRead.end(); ++it) {
      files += it->second;
      // The strict comparison keeps the earlier key on a tie: "denied" and "locked" with 2 files
      // each give 4 files and the reason "denied".
      if (it->second > most->second) most = it;
    }
    w.Key("filesNotRead").UInt64(files).KeyString("notReadReason", most->first);
  }
  w.EndObject();
}

}  // namespace

void WriteReportHeader(ReportContext& ctx, const ReportOutput& out) {
  JsonWriter& w = ctx.writer;
  w.mask = ctx.options->masked;
  w.Key("schemaVersion").UInt64(1);
  w.Key("tool")
      .BeginObject(true)
      .KeyCString("name", kProductName)
      .KeyCString("version", kVersion)
      .EndObject();
  // The clock is read during the build, so two reports from the same input can differ here.
  w.KeyString("generatedAt", FormatIsoTime(platform::NowUnix()));
  WriteOptions(w, *ctx.options);
  // Stands in when the input has no statistics; it lives until the function ends, so the reference
  // stays valid for both calls below.
  const ScanStats noScan;
  const ScanStats& scan = ctx.scan != nullptr ? *ctx.scan : noScan;
  WriteScan(w, scan);
  WriteSources(ctx, scan);
  WriteSummary(ctx, out);
}

}  // namespace tarv
