/*
 * Makes the field records from the cluster store. The stored summaries are first grouped by
 * machine, then one report per machine is made over the folders found for it, and each usable
 * report becomes a record. The map of machines is sorted, which also sets the order of the
 * records.
 */
#include <algorithm>
#include <map>

#include "agent/store.h"
#include "cluster/cluster.h"
#include "ninja/ninja_fields.h"
#include "platform/clock.h"
#include "report/service/report_page.h"
#include "report/service/report_service.h"
#include "report/texts/english_texts.h"

namespace tarv {
namespace {

constexpr int kStoreDepth = 2;

// Both lists hold each value once, in the order it was first met.
struct MachineSources {
  std::vector<std::string> folders;
  std::vector<std::string> sites;
};

void AddOnce(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

std::map<std::string, MachineSources> MachinesOfStore() {
  std::map<std::string, MachineSources> machines;
  const std::string store = net::ClusterFolder();
  if (store.empty()) return machines;
  for (const net::StoredSummary& summary : net::ListStore(store, kStoreDepth)) {
    if (!summary.error.empty() || summary.machine.empty()) continue;
    MachineSources& sources = machines[summary.machine];
    const size_t slash = summary.path.find_last_of('/');
    // "a/b/x" gives the folder "a/b"; a path without a slash gives the empty folder.
    AddOnce(sources.folders, slash == std::string::npos ? std::string() : summary.path.substr(0, slash));
    if (!summary.site.empty()) AddOnce(sources.sites, summary.site);
  }
  return machines;
}

}  // namespace

// An empty store returns before the texts are loaded. The hours are widened to 64 bits before they
// are multiplied by 3600, as 32 bits would overflow above 596,523 hours.
std::vector<NinjaFields> BuildNinjaFields(int32_t hours) {
  std::vector<NinjaFields> records;
  const std::map<std::string, MachineSources> machines = MachinesOfStore();
  if (machines.empty()) return records;
  JsonValue texts;
  LoadEnglishTexts(texts, LoadReportPage());
  const int64_t now = platform::NowUnix();
  for (const auto& [machine, sources] : machines) {
    // A job of its own per machine: its cache would only ever hold this one
    // report.
    AnalysisJob job{ScanOptions()};
    ReportRequest request;
    request.paths = sources.folders;
    // The last hours up to now: lines stamped later are no part of them.
    request.from = now - static_cast<int64_t>(hours) * 3600;
    request.to = now;
    request.parts = NinjaFieldsParts();
    ReportResult result;
    MakeReportFromPaths(job, result, request);
    // A failed report leaves out this machine only; the others still get their records.
    if (result.code != 0 || result.report == nullptr || !result.report->IsObject()) continue;
    records.push_back(NinjaFieldsOfReport(machine, sources.sites, *result.report, texts));
  }
  return records;
}

}  // namespace tarv
