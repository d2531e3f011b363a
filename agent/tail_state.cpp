/*
 * Keeps a log's reading position in a small text sidecar next to its summary, as up to five
 * decimal numbers on one line. Writing replaces the sidecar atomically; reading accepts shorter
 * lines and fills in the missing numbers.
 */
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "agent/file_summary.h"
#include "core/files.h"

namespace tarv::net {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The sidecar is a few dozen bytes; anything larger is not one.
constexpr uint64_t kMostTailBytes = 256;

}  // namespace

bool ParseTailState(std::string_view text, TailState& out) {
  uint64_t values[5] = {};
  int count = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (count < 5) {
    while (p < end && IsBlank(*p)) ++p;
    // from_chars skips no blanks itself, hence the loop before it. A sign, a letter or a number
    // too large for 64 bits ends the parse, and the numbers read so far still count.
    auto [next, failure] = std::from_chars(p, end, values[count]);
    if (failure != std::errc()) break;
    p = next;
    ++count;
  }
  if (count < 2 || values[0] == 0) return false;
  // "5000 77 1024 9000" gives forwarded 5000, since it may not pass the offset; "5000 77" gives
  // headLength 0, forwarded 5000 and heldSince 0.
  out = TailState{values[0], values[1], values[2], count >= 4 ? std::min(values[3], values[0]) : values[0],
                  count >= 5 ? values[4] : 0};
  return true;
}

std::string TailStateText(const TailState& state) {
  // Five numbers of at most 20 digits, four spaces, the newline and the terminator take 106
  // characters.
  char text[120];
  std::snprintf(text, sizeof text, "%llu %llu %llu %llu %llu\n", static_cast<unsigned long long>(state.offset),
                static_cast<unsigned long long>(state.headIdentity),
                static_cast<unsigned long long>(state.headLength),
                static_cast<unsigned long long>(state.forwarded),
                static_cast<unsigned long long>(state.heldSince));
  return text;
}

bool ReadTailState(const std::string& summaryPath, TailState& out) {
  std::string text;
  // One byte beyond the limit is requested so that an oversized file shows itself instead of being
  // parsed as a cut-off one.
  if (!ReadWholeFile(summaryPath + ".tail", text, kMostTailBytes + 1) || text.size() > kMostTailBytes) return false;
  return ParseTailState(text, out);
}

void WriteTailState(const std::string& summaryPath, const TailState& state) {
  std::string ignored;
  WriteFileAtomic(summaryPath + ".tail", TailStateText(state), ignored);
}

}  // namespace tarv::net
