#include "agent/earlier_summaries.h"

#include <algorithm>
#include <map>

#include "agent/store.h"
#include "platform/files/files.h"

namespace tarv::net {
namespace {

// A head of directives alone ("#Software:", "#Fields:" ...) starts every log
// of a server alike: it tells no log from another.
bool HeadHoldsARecord(std::string_view head) {
  for (size_t start = 0; start < head.size();) {
    const size_t end = std::min(head.find('\n', start), head.size());
    if (end > start && head[start] != '#' && head[start] != '\r') return true;
    start = end + 1;
  }
  return false;
}

// Whether the log of an earlier summary is gone by now: the round did not
// list it, or it was removed since.
bool EarlierLogGone(const EarlierSummary& summary) {
  platform::FileInfo info;
  return summary.log == nullptr || !platform::GetFileInfo(summary.log->path, info);
}

}  // namespace

std::vector<EarlierSummary> ListEarlierSummaries(const std::string& siteFolder,
                                                 const std::map<std::string, const SourceFile*>& listed) {
  std::vector<EarlierSummary> earlier;
  for (const StoredSummary& summary : ListStoreFiles(siteFolder, 0)) {
    TailState state;
    if (!ReadTailState(summary.path, state) || state.headLength == 0) continue;
    const auto log = listed.find(summary.path);
    earlier.push_back({summary.path, state, log != listed.end() ? log->second : nullptr});
  }
  return earlier;
}

bool CompressedCopyOfALogStillThere(const std::vector<EarlierSummary>& earlier, const SourceFile& file) {
  if (!file.zipPath.empty() || !IsGzipPath(file)) return false;
  // A copy being written ends anywhere: only its whole lines are compared.
  std::string head = LogHead(file, kHeadIdentityBytes);
  head.resize(head.rfind('\n') + 1);
  if (!HeadHoldsARecord(head)) return false;
  for (const EarlierSummary& summary : earlier) {
    if (summary.log != nullptr && IsExtensibleLog(*summary.log) && LogHead(*summary.log, head.size()) == head) {
      return true;
    }
  }
  return false;
}

bool EarlierLogReplaced(const EarlierSummary& summary) {
  if (EarlierLogGone(summary)) return true;
  uint64_t length = 0;
  const uint64_t identity = HeadIdentity(*summary.log, summary.state.headLength, length);
  return length != summary.state.headLength || identity != summary.state.headIdentity;
}

void DropEarlierSummary(const EarlierSummary& summary) {
  // The log now at that path may have a summary of its own by now.
  TailState now;
  if (!ReadTailState(summary.summaryPath, now) || now.headIdentity != summary.state.headIdentity ||
      now.headLength != summary.state.headLength) {
    return;
  }
  DropSummary(summary.summaryPath);
}

const EarlierSummary* FindEarlierSummary(const std::vector<EarlierSummary>& earlier, const SourceFile& file,
                                         uint64_t size, const std::string& summaryPath) {
  if (!file.zipPath.empty()) return nullptr;
  const bool plain = IsExtensibleLog(file);
  std::map<uint64_t, uint64_t> identities;  // head length -> identity; 0 for none that identifies
  for (const EarlierSummary& summary : earlier) {
    const uint64_t want = std::min(summary.state.headLength, kHeadIdentityBytes);
    if (summary.summaryPath == summaryPath || (plain && size < summary.state.offset) || want == 0) continue;
    auto identity = identities.find(want);
    if (identity == identities.end()) {
      const std::string head = LogHead(file, want);
      const bool whole = head.size() == want && HeadHoldsARecord(head);
      identity = identities.emplace(want, whole ? IdentityOfHead(head) : 0).first;
    }
    if (identity->second != 0 && identity->second == summary.state.headIdentity) return &summary;
  }
  return nullptr;
}

void DropSummary(const std::string& summaryPath) {
  for (const char* sidecar : {".tail", ".sent"}) platform::RemoveFile(summaryPath + sidecar);
  platform::RemoveFile(summaryPath);
}

}  // namespace tarv::net
