/*
 * Reads byte ranges of a file named by path: one call fetches an exact range, the other walks
 * backwards to the last line feed before a limit. Each call opens the file itself.
 */
#include "platform/files/files.h"
#include "scan/plain_scanner.h"

namespace tarv {

bool ReadRange(const std::string& path, uint64_t offset, uint32_t length, std::string& out) {
  out.clear();
  platform::InputFile file;
  if (!file.Open(path)) return false;
  out.resize(length);
  int64_t got = length == 0 ? 0 : file.ReadAt(offset, out.data(), length);
  out.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return got == static_cast<int64_t>(length);
}

// A limit of 70000 reads bytes 4464 to 69999, then 0 to 4463. The result lies just behind the LF.
uint64_t LastCompleteLineEnd(const std::string& path, uint64_t limit) {
  constexpr uint64_t kStep = 65536;
  platform::InputFile file;
  if (!file.Open(path)) return 0;
  std::string buffer(kStep, '\0');
  uint64_t pos = limit;
  while (pos > 0) {
    const uint64_t start = pos > kStep ? pos - kStep : 0;
    int64_t got = file.ReadAt(start, buffer.data(), pos - start);
    if (got <= 0) return 0;
    for (uint64_t j = static_cast<uint64_t>(got); j > 0; --j) {
      if (buffer[j - 1] == '\n') return start + j;
    }
    pos = start;
  }
  return 0;
}

}  // namespace tarv
