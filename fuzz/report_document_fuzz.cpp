// A whole report document from an analysis of arbitrary log bytes: whatever
// the log held, the document must be one valid JSON value ending in a line
// feed. The first byte chooses masking and the folder form of the sources.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "analysis/analysis.h"
#include "core/json.h"
#include "report/context.h"
#include "scan/scan_driver.h"
#include "scan/sources.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Scratch {
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("tarv-document-fuzz-" + std::to_string(std::random_device{}()));
  Scratch() { std::filesystem::create_directories(folder); }
  ~Scratch() { std::filesystem::remove_all(folder); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static Scratch scratch;
  const std::string path = (scratch.folder / "u_ex260131.log").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
  }

  tarv::SourceSet set;
  std::string error;
  if (!tarv::BuildSourceSet({path}, set, error)) return 0;
  set.multi = (data[0] & 2) != 0;
  tarv::ScanOptions scanOptions;
  scanOptions.threads = 1;
  tarv::Analysis analysis;
  tarv::ScanStats stats;
  if (!tarv::AnalyzeSources(set, scanOptions, analysis, stats, error)) return 0;

  tarv::ReportInput input;
  input.sourceLabel = path;
  input.firstSourceName = "u_ex260131.log";
  input.analysis = &analysis;
  input.scan = &stats;
  input.sources = &set;
  tarv::ReportOptions options;
  options.masked = (data[0] & 1) != 0;
  tarv::ReportOutput out;
  tarv::BuildReportJson(out, input, options);

  tarv::JsonValue doc;
  Check(tarv::ParseJson(out.json, doc, error, false));
  Check(doc.kind == tarv::JsonKind::Object && out.json.ends_with("}\n"));
  return 0;
}
