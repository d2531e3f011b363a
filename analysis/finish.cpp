#include "analysis/analysis.h"
#include "core/hash.h"

namespace tarv {

void FinishAnalysis(Analysis& a) {
  FlushFieldPresence(a);
  a.fileTypes = FlatTable<FileTypeStats>();
  char buffer[kExtensionBuffer];
  for (const auto& entry : a.endpoints) {
    std::string_view extension = FileExtension(entry.key, buffer);
    if (extension.empty()) continue;
    FileTypeStats& t = a.fileTypes.FindOrAdd(HashBytes(extension), extension);
    t.requests += entry.payload.requests;
    t.bytesOut += entry.payload.bytesOut;
    t.timeTakenSum += entry.payload.timeTakenSum;
    t.timeTakenCount += entry.payload.timeTakenCount;
  }
}

void NoteFileNodes(Analysis& a) {
  if (a.nodes.count() == 0) return;
  std::vector<uint64_t> hashes;
  hashes.reserve(a.nodes.count());
  for (const auto& entry : a.nodes) hashes.push_back(entry.hash);
  a.fileNodes.push_back(std::move(hashes));
}

}  // namespace tarv
