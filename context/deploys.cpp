/*
 * Turns newer last-write times of a site's deploy files into deploy records of a day's context. A
 * round loads the baseline once, scans each site that has a physical path, compares its newest
 * file with the time kept under the site's name, and writes the baseline file again only when the
 * map changed. Loading, detection, saving and the reset share that one map without a lock, so
 * their calls must not overlap.
 */
#include "context/deploys.h"

#include <algorithm>
#include <map>

#include "core/files.h"
#include "core/json.h"
#include "core/json_fields.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "platform/files/files.h"
#include "platform/stand_ins/path_map.h"

namespace tarv::net {
namespace {

constexpr size_t kMaxListedFiles = 20;
// A file dated up to this much after the collection is taken as written at
// the collection's time.
constexpr int64_t kFutureSlackSeconds = 300;
constexpr uint64_t kMaxBaselineBytes = 16u << 20;

struct BaselineState {
  std::map<std::string, int64_t> sites;
  bool loaded = false;
};

BaselineState& Baseline() {
  static BaselineState state;
  return state;
}

std::string BaselinePath(const std::string& contextFolder) { return contextFolder + "/deploy-baseline.json"; }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The deploy of one site when its newest file is past the baseline.
void CheckSite(const IisSite& site, const std::string& contextFolder, int64_t now, ChangedDays& changed) {
  std::string folder;
  if (!platform::MapWindowsPath(site.physicalPath, folder)) return;
  std::vector<DeployFile> files;
  ScanDeployFiles(files, folder, "");
  ScanDeployFiles(files, folder + "/bin", "bin\\");
  // A file dated past the slack is left until its time comes: taken as it
  // stands, it would set the baseline into the future and hide every deploy
  // until then.
  const int64_t horizon = now + kFutureSlackSeconds;
  // Starts below the 0 of a file without a time, so such files alone still give the site a
  // baseline of 0, while a site without usable files gets none.
  int64_t newest = -1;
  for (const DeployFile& file : files) {
    if (file.modified <= horizon) newest = std::max(newest, file.modified);
  }
  if (newest < 0) return;
  const std::string& key = site.name;
  auto& sites = Baseline().sites;
  const auto known = sites.find(key);
  // A site met for the first time only gets its baseline; its existing files are not reported as a
  // deploy.
  if (known == sites.end()) {
    sites[key] = newest;
    return;
  }
  const int64_t before = known->second;
  if (newest <= before) return;
  ContextDeploy deploy;
  deploy.site = key;
  int64_t latest = 0;
  for (const DeployFile& file : files) {
    if (file.modified <= before || file.modified > horizon) continue;
    ++deploy.count;
    if (deploy.files.size() < kMaxListedFiles) deploy.files.push_back(file.relativePath);
    latest = std::max(latest, file.modified);
  }
  // With a baseline of 1000, now at 1400 and files of 900, 1200 and 1500, two files count, the
  // time is held to 1400 and the baseline becomes 1500, so the next round does not report the last
  // file again.
  deploy.time = std::min(latest, now);
  known->second = newest;
  // The day comes from the deploy's own time, so one found just after midnight still goes to the
  // day its files were written.
  const std::string day = FormatDay(deploy.time);
  ContextForDay(contextFolder, day).deploys.push_back(std::move(deploy));
  MarkDayChanged(changed, day);
}

}  // namespace

bool IsDeployFile(std::string_view relativePath) {
  const std::string path = ToLowerAscii(relativePath);
  if (path == "web.config") return true;
  if (StartsWith(path, "appsettings") && EndsWith(path, ".json")) return true;
  // The search starts behind the four characters of the prefix, so "bin\a.dll" passes and
  // "bin\sub\a.dll" does not.
  return StartsWith(path, "bin\\") && path.find('\\', 4) == std::string::npos && EndsWith(path, ".dll");
}

void ScanDeployFiles(std::vector<DeployFile>& out, const std::string& folder, std::string_view prefix) {
  std::vector<platform::DirEntry> entries;
  if (!platform::ListDirectory(folder, entries)) return;
  for (const platform::DirEntry& entry : entries) {
    if (entry.info.isDirectory) continue;
    std::string relative = std::string(prefix) + entry.name;
    if (!IsDeployFile(relative)) continue;
    out.push_back({std::move(relative), entry.info.modifiedFiletime == 0 ? 0 : entry.info.modifiedUnix});
  }
}

void LoadDeployBaseline(const std::string& contextFolder) {
  BaselineState& state = Baseline();
  if (state.loaded) return;
  // Set before the read, so a missing or damaged file is not tried again and a later call cannot
  // overwrite newer times in memory.
  state.loaded = true;
  JsonValue root;
  if (!ReadJsonObjectFile(BaselinePath(contextFolder), root, kMaxBaselineBytes)) return;
  for (const JsonMember& member : root.members) state.sites[member.key] = Int64Field(&member.value);
}

void SaveDeployBaseline(const std::string& contextFolder) {
  JsonWriter w;
  w.BeginObject(false);
  for (const auto& [site, time] : Baseline().sites) w.Key(site).Int64(time);
  w.EndObject();
  std::string error;
  WriteFileAtomic(BaselinePath(contextFolder), w.TakeText(), error);
}

void DetectDeploys(const IisConfig* iis, const std::string& contextFolder, int64_t now, ChangedDays& changed) {
  if (iis == nullptr) return;
  LoadDeployBaseline(contextFolder);
  // The copy shows whether any site moved, which spares the file a write in rounds without a
  // change.
  const std::map<std::string, int64_t> before = Baseline().sites;
  for (const IisSite& site : iis->sites) {
    if (!site.physicalPath.empty()) CheckSite(site, contextFolder, now, changed);
  }
  if (Baseline().sites != before) SaveDeployBaseline(contextFolder);
}

void ResetDeployBaseline() { Baseline() = BaselineState(); }

}  // namespace tarv::net
