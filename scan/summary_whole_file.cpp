/*
 * Reads a whole file into a string: the size is taken once from the open file, then the buffer is
 * filled in pieces.
 */
#include <algorithm>

#include "platform/files/files.h"
#include "scan/summary_sources.h"

namespace tarv {
namespace {

constexpr uint64_t kSizeLimit = uint64_t{1} << 32;
constexpr uint64_t kReadPiece = uint64_t{1} << 30;

}  // namespace

bool ReadWholeFileUnbounded(const std::string& path, std::string& out) {
  platform::InputFile file;
  if (!file.Open(path)) return false;
  platform::FileInfo info;
  if (!file.Info(info) || info.isDirectory || info.size >= kSizeLimit) return false;
  out.resize(static_cast<size_t>(info.size));
  uint64_t done = 0;
  while (done < info.size) {
    size_t piece = static_cast<size_t>(std::min(info.size - done, kReadPiece));
    // A short read only advances done; zero bytes before the measured size fail the call.
    int64_t got = file.ReadAt(done, out.data() + done, piece);
    if (got <= 0) return false;
    done += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace tarv
