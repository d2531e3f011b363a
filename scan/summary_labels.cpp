#include "scan/summary_sources.h"

namespace tarv {
namespace {

// A summary names its log by the file name in its header; every other file is
// named by its path.
std::string LabelOf(const SourceFile& file) {
  if (file.isSummary && !file.fileName.empty()) return file.fileName;
  return SourceLabel(file.path);
}

}  // namespace

std::string SourceLabel(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string FirstSourceLabel(const SourceSet& set) {
  for (const SourceFile& file : set.files) {
    if (!file.readOk || file.httpErr) continue;
    if (file.isSummary && file.fileName.empty()) continue;
    return LabelOf(file);
  }
  return {};
}

std::vector<std::string> SourceLabels(const SourceSet& set) {
  std::vector<std::string> labels;
  if (set.files.size() < 2) return labels;
  labels.reserve(set.files.size());
  for (const SourceFile& file : set.files) labels.push_back(LabelOf(file));
  return labels;
}

}  // namespace tarv
