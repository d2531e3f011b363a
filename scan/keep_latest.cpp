#include <algorithm>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "logs/httperr/httperr.h"
#include "scan/path_text.h"
#include "scan/sources.h"

namespace tarv {
namespace {

// A root holds itself and what lies below it: /logs/a holds /logs/a/x.log,
// never /logs/ab.
bool UnderRoot(std::string_view path, std::string_view root) {
  if (path.size() < root.size() || path.substr(0, root.size()) != root) return false;
  return path.size() == root.size() || root.empty() || IsPathSeparator(root.back()) ||
         IsPathSeparator(path[root.size()]);
}

bool IsLogLike(const SourceFile& file) {
  if (file.isSummary || !file.zipPath.empty()) return true;
  return IsGzipPath(file) || IsHttpErrFile(file.path) || FileLooksLikeLog(file.path);
}

// Newest first; of equal times the path that is greater by UTF-16 code units.
bool Newer(const SourceFile& a, const SourceFile& b) {
  if (a.lastWrite != b.lastWrite) return a.lastWrite > b.lastWrite;
  return ToUtf16(a.path) > ToUtf16(b.path);
}

}  // namespace

uint64_t KeepLatest(SourceSet& set, uint64_t n) {
  if (n == 0 || set.files.size() <= n) return 0;
  std::vector<std::string> roots = set.roots;
  if (roots.empty()) roots.push_back(set.name);

  // Each file is opened for the log test at most once, whatever its roots.
  enum : uint8_t { kUntested, kLog, kNotLog };
  std::vector<uint8_t> logLike(set.files.size(), kUntested);
  std::vector<uint8_t> kept(set.files.size(), 0);
  for (const std::string& root : roots) {
    std::vector<size_t> candidates;
    for (size_t i = 0; i < set.files.size(); ++i) {
      const SourceFile& file = set.files[i];
      if (!file.error.empty() || !UnderRoot(file.path, root)) continue;
      if (logLike[i] == kUntested) logLike[i] = IsLogLike(file) ? kLog : kNotLog;
      if (logLike[i] == kLog) candidates.push_back(i);
    }
    std::sort(candidates.begin(), candidates.end(),
              [&](size_t a, size_t b) { return Newer(set.files[a], set.files[b]); });
    if (candidates.size() > n) candidates.resize(n);
    for (size_t i : candidates) kept[i] = 1;
  }

  std::vector<SourceFile> files;
  for (size_t i = 0; i < set.files.size(); ++i) {
    if (kept[i]) files.push_back(std::move(set.files[i]));
  }
  uint64_t removed = set.files.size() - files.size();
  set.files = std::move(files);
  return removed;
}

}  // namespace tarv
