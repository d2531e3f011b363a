// Finding and scanning HTTPERR files.

#include <memory>
#include <string_view>

#include "core/text.h"
#include "logs/httperr/httperr.h"
#include "logs/httperr/httperr_reader.h"
#include "platform/files/files.h"

namespace tarv {
namespace {

// Decides whether a path holds an HTTP.sys error log and feeds such a log to the line reader in
// blocks. The name is tried first, so a file is opened for this test only when its name does not
// settle it. A scan wraps the open file in a read callback, and one loop pulls blocks through it
// until a read yields 0 bytes or fails.
constexpr size_t kSniffBytes = 65536;
constexpr std::string_view kFieldsDirective = "#Fields:";

bool NameStartsWithHttpErr(std::string_view path) {
  const std::string name = FileNameOf(path);
  constexpr std::string_view kPrefix = "httperr";
  if (name.size() < kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    char c = name[i];
    // Only A to Z are folded, so HTTPERR1.log matches; the extension is not looked at.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != kPrefix[i]) return false;
  }
  return true;
}

// A "#Fields:" line that names s-reason within the bytes.
bool HasHttpErrFields(std::string_view bytes) {
  size_t at = bytes.find(kFieldsDirective);
  while (at != std::string_view::npos) {
    size_t end = bytes.find('\n', at);
    std::string_view line =
        bytes.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.find("s-reason") != std::string_view::npos) return true;
    // The directive and s-reason take 8 bytes each, so with under 16 left no later line can hold
    // both.
    if (bytes.size() - at < 16) return false;
    at = bytes.find(kFieldsDirective, at + kFieldsDirective.size());
  }
  return false;
}

}  // namespace

bool IsHttpErrFile(std::string_view path) {
  if (NameStartsWithHttpErr(path)) return true;
  platform::InputFile file;
  if (!file.Open(std::string(path))) return false;
  std::unique_ptr<char[]> head(new char[kSniffBytes]);
  int64_t got = file.ReadAt(0, head.get(), kSniffBytes);
  // A failed read gives a negative count and ends here too.
  if (got < static_cast<int64_t>(kFieldsDirective.size())) return false;
  return HasHttpErrFields(std::string_view(head.get(), static_cast<size_t>(got)));
}

bool ScanHttpErrFile(const std::string& path, const TimeWindow& window, HttpErrStats& stats,
                     std::string& error) {
  platform::InputFile file;
  if (!file.Open(path)) {
    if (error.empty()) error = "cannotRead";
    return false;
  }
  file.AdviseSequential();
  uint64_t offset = 0;
  auto read = [&](char* buffer, uint64_t capacity, uint64_t& got) {
    int64_t n = file.ReadAt(offset, buffer, static_cast<size_t>(capacity));
    if (n < 0) return false;
    got = static_cast<uint64_t>(n);
    offset += got;
    return true;
  };
  return ScanHttpErr(read, window, stats, error);
}

bool ScanHttpErr(const HttpErrRead& read, const TimeWindow& window, HttpErrStats& stats, std::string& error) {
  std::unique_ptr<char[]> buffer(new char[kHttpErrReadSize]);
  HttpErrLineReader lines(stats, window, kHttpErrReadSize);
  uint64_t total = 0;
  for (;;) {
    uint64_t got = 0;
    // A count above the capacity is refused, as the view below would run past the buffer.
    if (!read(buffer.get(), kHttpErrReadSize, got) || got > kHttpErrReadSize) {
      if (error.empty()) error = "cannotRead";
      return false;
    }
    if (got == 0) {
      // Files and bytes grow only here, so a failed scan leaves both unchanged although its lines
      // stay counted.
      lines.Finish();
      ++stats.files;
      stats.bytes += total;
      return true;
    }
    lines.Feed(std::string_view(buffer.get(), static_cast<size_t>(got)));
    total += got;
  }
}

}  // namespace tarv
