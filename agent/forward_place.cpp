#include "agent/forward_place.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "agent/entry_points.h"
#include "core/files.h"
#include "core/text.h"
#include "logs/compressed/gzip_file_text.h"
#include "platform/files/append_file.h"
#include "platform/files/files.h"
#include "scan/path_text.h"
#include "scan/plain_scanner.h"

namespace tarv::net {
namespace {

constexpr size_t kPiece = 0x100000;

// The lines that begin in bytes [from, to) of a plain file; those that
// could be read when a read fails.
uint64_t CountLines(const std::string& path, uint64_t from, uint64_t to) {
  platform::InputFile input;
  if (to <= from || !input.Open(path)) return 0;
  std::vector<char> piece(kPiece);
  uint64_t lines = 0;
  for (uint64_t at = from; at < to;) {
    const int64_t got =
        input.ReadAt(at, piece.data(), static_cast<size_t>(std::min<uint64_t>(kPiece, to - at)));
    if (got <= 0) break;
    lines += static_cast<uint64_t>(std::count(piece.data(), piece.data() + got, '\n'));
    at += static_cast<uint64_t>(got);
  }
  return lines;
}

// The first `length` bytes of a gzip file's text, written to `out` (made
// anew, private); false when the file holds fewer or cannot be read.
bool UnpackTo(const std::string& gzip, uint64_t length, const std::string& out) {
  platform::RemoveFile(out);
  uint64_t written = 0;
  bool wrote = true;
  const bool read = ReadGzipFileText(gzip, kPiece, [&](std::string_view text) {
    const uint64_t take = std::min<uint64_t>(text.size(), length - written);
    wrote = take == 0 || platform::AppendToFile(out, text.substr(0, take), nullptr, 0600);
    written += take;
    return wrote && written < length;
  });
  return read && wrote && written == length;
}

void GiveUp(const std::string& shownPath, uint64_t lines, int keepDays) {
  const AgentEntryPoints steps = AgentSteps();
  if (steps.forwardSkipped != nullptr) steps.forwardSkipped(shownPath, lines, keepDays);
}

}  // namespace

void ForwardCovered(const AgentOptions& options, const AgentSource& source, const SourceFile& file,
                    const std::string& shownPath, int64_t now, uint64_t fresh, TailState& state,
                    const SaveForwardPlace& savePlace) {
  const AgentEntryPoints steps = AgentSteps();
  if (steps.forwardEnabled == nullptr || !steps.forwardEnabled() || steps.forwardFileRange == nullptr ||
      state.forwarded >= state.offset) {
    state.forwarded = state.offset;
    state.heldSince = 0;
    return;
  }
  const int64_t held = now - static_cast<int64_t>(state.heldSince);
  if (state.heldSince != 0 && options.keepDays > 0 && held > int64_t{options.keepDays} * 86400 &&
      state.forwarded < fresh) {
    GiveUp(shownPath, CountLines(file.path, state.forwarded, fresh), options.keepDays);
    state.forwarded = fresh;
  }
  while (state.forwarded < state.offset) {
    const uint64_t from = state.forwarded;
    uint64_t end = state.offset;
    if (end - from > kForwardPlaceBytes) {
      end = LastCompleteLineEnd(file.path, from + kForwardPlaceBytes);
      if (end <= from) end = state.offset;  // a line longer than a piece goes whole
    }
    state.forwarded = steps.forwardFileRange(file, from, end, source.name);
    if (state.forwarded < end || end == state.offset) break;
    savePlace(state);
  }
  if (state.forwarded >= state.offset) {
    state.heldSince = 0;
  } else if (state.heldSince == 0) {
    state.heldSince = static_cast<uint64_t>(now);
  }
}

void ForwardFromCompressed(const AgentOptions& options, const AgentSource& source, const SourceFile& file,
                           const std::string& summaryPath, int64_t now, TailState& state,
                           const SaveForwardPlace& savePlace) {
  const AgentEntryPoints steps = AgentSteps();
  if (steps.forwardEnabled == nullptr || !steps.forwardEnabled() || state.forwarded >= state.offset) {
    state.forwarded = state.offset;
    state.heldSince = 0;
    return;
  }
  // Beside the summary, named as the log was before it was compressed: the
  // store lists only summaries and their sidecars, and the receiver sees
  // the log's own name.
  std::string name = FileNameOf(file.path);
  if (EndsWithIgnoringCase(name, ".gz")) name.resize(name.size() - 3);
  SourceFile unpacked = file;
  unpacked.path = summaryPath.substr(0, summaryPath.find_last_of('/') + 1) + SafeNamePart(name);
  if (!UnpackTo(file.path, state.offset, unpacked.path)) {
    // Lines that cannot be read cannot be counted either: said as a sentence.
    GiveUp(file.path, 0, 0);
    state.forwarded = state.offset;
    state.heldSince = 0;
  } else {
    ForwardCovered(options, source, unpacked, file.path, now, state.offset, state, savePlace);
  }
  platform::RemoveFile(unpacked.path);
}

}  // namespace tarv::net
