#include "logs/compressed/gzip_file_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "logs/compressed/inflate.h"

namespace tarv {
namespace {

// What a deflate stream may refer back to.
constexpr uint64_t kHistory = 32768;

}  // namespace

bool ReadGzipFileText(const std::string& path, uint64_t piece, const std::function<bool(std::string_view)>& take) {
  Inflater inflater;
  InitInflater(inflater);
  if (!inflater.file.Open(path)) return false;
  inflater.file.AdviseSequential();
  const uint64_t room = piece + kHistory;
  std::vector<uint8_t> buffer(room + kInflateOverwrite);
  uint64_t filled = 0;  // every byte below it was handed on
  for (;;) {
    if (room - filled < kInflateMinRoom) {
      const uint64_t keep = std::min(filled, kHistory);
      std::memmove(buffer.data(), buffer.data() + filled - keep, keep);
      filled = keep;
    }
    const uint64_t before = filled;
    const int result = Inflate(inflater, buffer.data(), filled, room);
    // A decoder that has room and gives nothing is stuck on damaged input.
    if (result == kInflateFailed || (result == kInflateMore && filled == before)) return false;
    if (filled != before &&
        !take({reinterpret_cast<const char*>(buffer.data() + before), static_cast<size_t>(filled - before)})) {
      return true;
    }
    if (result == kInflateEnded) return true;
  }
}

}  // namespace tarv
