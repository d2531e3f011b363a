#include "agent/earlier_summaries.h"

#include <algorithm>
#include <map>

#include "agent/store.h"
#include "core/hash.h"
#include "logs/inflate.h"
#include "platform/files.h"

namespace tarv::net {
namespace {

uint64_t IdentityOf(std::string_view head) { return head.empty() ? 0 : HashBytes(head) ^ head.size(); }

uint64_t GzipHeadIdentity(const std::string& path, uint64_t want, uint64_t& length) {
  Inflater inflater;
  InitInflater(inflater);
  if (!inflater.file.Open(path)) return 0;
  // Room for a whole symbol past the head, as the decoder asks.
  const uint64_t limit = want + kInflateMinRoom;
  std::string out(static_cast<size_t>(limit + kInflateOverwrite), '\0');
  uint64_t at = 0;
  while (at < want) {
    const uint64_t before = at;
    if (Inflate(inflater, reinterpret_cast<uint8_t*>(out.data()), at, limit) != kInflateMore || at == before)
      break;
  }
  length = std::min(at, want);
  return IdentityOf(std::string_view(out.data(), static_cast<size_t>(length)));
}

}  // namespace

std::vector<EarlierSummary> ListEarlierSummaries(const std::string& siteFolder,
                                                 const std::set<std::string>& listed) {
  std::vector<EarlierSummary> earlier;
  for (const StoredSummary& summary : ListStoreFiles(siteFolder, 0)) {
    TailState state;
    if (!ReadTailState(summary.path, state) || state.headLength == 0) continue;
    earlier.push_back({summary.path, state, listed.count(summary.path) == 0});
  }
  return earlier;
}

uint64_t LogHeadIdentity(const SourceFile& file, uint64_t want, uint64_t& length) {
  length = 0;
  want = std::min(want, kHeadIdentityBytes);
  if (want == 0) return 0;
  if (IsGzipPath(file)) return GzipHeadIdentity(file.path, want, length);
  return HeadIdentity(file.path, want, length);
}

const EarlierSummary* FindEarlierSummary(const std::vector<EarlierSummary>& earlier, const SourceFile& file,
                                         uint64_t size, const std::string& summaryPath) {
  if (!file.zipPath.empty()) return nullptr;
  const bool plain = IsExtensibleLog(file);
  std::map<uint64_t, std::pair<uint64_t, uint64_t>> heads;  // head length asked -> identity, length read
  for (const EarlierSummary& summary : earlier) {
    if (summary.summaryPath == summaryPath || (plain && size < summary.state.offset)) continue;
    auto head = heads.find(summary.state.headLength);
    if (head == heads.end()) {
      uint64_t length = 0;
      const uint64_t identity = LogHeadIdentity(file, summary.state.headLength, length);
      head = heads.emplace(summary.state.headLength, std::make_pair(identity, length)).first;
    }
    if (head->second.second == summary.state.headLength && head->second.first == summary.state.headIdentity) {
      return &summary;
    }
  }
  return nullptr;
}

void DropSummary(const std::string& summaryPath) {
  for (const char* sidecar : {".tail", ".sent"}) platform::RemoveFile(summaryPath + sidecar);
  platform::RemoveFile(summaryPath);
}

}  // namespace tarv::net
