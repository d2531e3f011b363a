#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "core/text.h"
#include "forward/forward.h"
#include "forward/forward_target.h"
#include "forward/forwarder_state.h"
#include "logs/formats/formats.h"
#include "logs/lines/line_mask.h"
#include "platform/files/files.h"
#include "scan/plain_scanner.h"
#include "scan/search_result.h"

namespace tarv::net {
namespace {

constexpr size_t kReadPiece = 0x100000;
// A line is kept to this many bytes: a file without line ends cannot make
// the forwarder hold it whole.
constexpr size_t kMaxLine = 0x100000;
// The bytes one query scan covers at most.
constexpr uint64_t kMatchPiece = uint64_t{64} << 20;

struct RangeContext {
  ForwarderState& state;
  std::string header;
  std::string site;
  std::string file;
  bool cef = false;
};

void SendLine(RangeContext& range, std::string_view line, bool matched, uint64_t lineStart) {
  ForwarderState& state = range.state;
  ForwardSend(state, ForwardMessage(range.header, range.cef, matched, range.site, range.file, line, state.tcp),
              lineStart);
}

// A line as split at LF: trailing CR and LF gone; empty lines and W3C
// directives are not sent. Secret values and card numbers leave masked.
void OfferLine(RangeContext& range, std::string_view line, uint64_t lineStart) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return;
  SendLine(range, MaskLineFields(line, {}, false), false, lineStart);
}

// The bytes are read and sent piece by piece, so a whole rebuilt log costs
// one piece of memory; a read that fails ends the range.
void SendEveryLine(RangeContext& range, const std::string& path, uint64_t from, uint64_t to) {
  platform::InputFile input;
  if (!input.Open(path)) return;
  input.AdviseSequential();
  std::string piece(static_cast<size_t>(std::min<uint64_t>(kReadPiece, to - from)), '\0');
  std::string carry;         // the start of a line that runs on into the next piece
  uint64_t carryStart = 0;   // where the carried line begins in the log
  bool cut = false;          // the carried line reached kMaxLine; the rest is dropped
  for (uint64_t at = from; at < to && !range.state.holding;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadPiece, to - at));
    const int64_t got = input.ReadAt(at, piece.data(), want);
    if (got <= 0) return;
    const uint64_t pieceStart = at;
    at += static_cast<uint64_t>(got);
    std::string_view bytes(piece.data(), static_cast<size_t>(got));
    while (!bytes.empty()) {
      const uint64_t lineStart = pieceStart + static_cast<uint64_t>(bytes.data() - piece.data());
      const size_t lf = bytes.find('\n');
      const std::string_view part = bytes.substr(0, lf);
      if (!cut) {
        const size_t room = kMaxLine - carry.size();
        if (part.size() >= room) cut = true;
        if (carry.empty() && lf != std::string_view::npos && !cut) {
          OfferLine(range, part, lineStart);
        } else {
          if (carry.empty()) carryStart = lineStart;
          carry.append(part.substr(0, std::min(room, part.size())));
        }
      }
      if (lf == std::string_view::npos) break;
      if (!carry.empty()) OfferLine(range, carry, carryStart);
      carry.clear();
      cut = false;
      bytes.remove_prefix(lf + 1);
    }
  }
  if (!carry.empty()) OfferLine(range, carry, carryStart);
}

// The format a resumed scan of a W3C log starts under: that of the last
// "#Fields:" line before `from`, looked for only over the bytes not searched
// at an earlier range of the same log.
LineFormat FormatBefore(ForwarderState& state, const std::string& path, uint64_t from) {
  if (from == 0) {
    state.fields.erase(path);
    return LineFormat();
  }
  const LineFormat sniffed = SniffFormat(path);
  if (sniffed.ncsa || sniffed.json || sniffed.custom) return sniffed;
  // A forwarder that follows many logs forgets them all at once now and then.
  if (state.fields.size() > 4096) state.fields.clear();
  FieldsLookBack& seen = state.fields[path];
  if (seen.searchedTo > from) seen = FieldsLookBack();
  FieldsSection found;
  uint64_t bytesRead = 0;
  if (FindFieldsLineBefore(path, seen.searchedTo, from, from - seen.searchedTo, found, bytesRead)) {
    seen.found = true;
    seen.format = found.format;
  }
  seen.searchedTo = from;
  return seen.found ? *seen.format : LineFormat();
}

// Where the line after the one that starts at `lineStart` begins; `to` when
// it cannot be told (no line feed within kMaxLine, or a failed read).
uint64_t NextLineStart(const std::string& path, uint64_t lineStart, uint64_t to) {
  platform::InputFile input;
  if (!input.Open(path)) return to;
  std::string piece(static_cast<size_t>(std::min<uint64_t>(kMaxLine + 1, to - lineStart)), '\0');
  const int64_t got = input.ReadAt(lineStart, piece.data(), piece.size());
  if (got <= 0) return to;
  const size_t lf = std::string_view(piece.data(), static_cast<size_t>(got)).find('\n');
  return lf == std::string_view::npos ? to : lineStart + lf + 1;
}

// One scan keeps at most kMaxForwardMatches lines; returns where the next
// scan of the range starts: `to`, or the line after the last one sent when
// the scan was full, so that no match past the cap is lost.
uint64_t SendMatches(RangeContext& range, const SourceFile& file, uint64_t from, uint64_t to) {
  ForwarderState& state = range.state;
  ScanOptions options;
  options.threads = 1;
  options.resumeOffset = from;
  options.readEnd = to;
  options.search = &state.query;
  options.searchLimit = kMaxForwardMatches;
  options.resumeFormat = FormatBefore(state, file.path, from);
  Analysis scratch;
  ScanStats stats;
  std::string error;
  if (!ScanPlainFile(file.path, options, scratch, stats, error)) return to;
  SourceSet set;
  set.name = file.path;
  set.roots = {file.path};
  set.files = {file};
  const std::vector<SearchHit> hits = SearchLines(scratch, &set, 0, kMaxForwardMatches, false);
  for (const SearchHit& hit : hits) {
    if (!hit.text.empty()) SendLine(range, hit.text, true, hit.offset);
  }
  if (hits.size() < kMaxForwardMatches) return to;
  return NextLineStart(file.path, hits.back().offset, to);
}

}  // namespace

uint64_t ForwardFileRange(const SourceFile& file, uint64_t from, uint64_t to, const std::string& site) {
  std::lock_guard<std::mutex> hold(ForwarderLock());
  ForwarderState& state = Forwarder();
  if (!state.enabled || to <= from) return to;
  RangeContext range{state, SyslogHeader(), !site.empty() ? site : state.site, FileNameOf(file.path),
                     state.format == "cef"};
  state.holding = false;
  state.rangeDatagrams = 0;
  if (!state.tcp) ForwardDatagramsBegin(state);
  if (state.hasQuery) {
    // Scanned a piece at a time: a scan that filled up goes on from its last
    // match within its piece, so a log of many matches is read about once.
    for (uint64_t at = from; at < to && !state.holding;) {
      const uint64_t end = to - at <= kMatchPiece ? to : NextLineStart(file.path, at + kMatchPiece, to);
      at = SendMatches(range, file, at, end);
    }
  } else {
    SendEveryLine(range, file.path, from, to);
  }
  if (state.tcp) {
    ForwardFlush(state);
  } else {
    ForwardDatagramsDone(state);
  }
  return state.holding ? state.heldFrom : to;
}

}  // namespace tarv::net
