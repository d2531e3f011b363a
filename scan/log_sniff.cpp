/*
 * Decides whether a source is a log, from its first bytes or from its name alone. Plain files and
 * zip entries reach a head of at most 4096 bytes in different ways, then both go through
 * LooksLikeLog, which tries W3C directives before the access log and JSON lines detectors. Server
 * error logs have a detector of their own.
 */
#include <memory>
#include <string_view>

#include "core/text.h"
#include "logs/compressed/zip_entry_stream.h"
#include "logs/formats/access_log_detect.h"
#include "logs/formats/error_log_detect.h"
#include "logs/formats/json_lines_detect.h"
#include "platform/files/files.h"
#include "scan/path_text.h"
#include "scan/sources.h"

namespace tarv {
namespace {

constexpr size_t kHeadBytes = 4096;
// Decoding room for the head of a zip entry, with slack the decoder may
// write past its limit.
constexpr uint64_t kEntryHeadLimit = 65536;
constexpr size_t kEntryHeadBuffer = 65600;

bool StartsWithW3cDirective(std::string_view text) {
  for (std::string_view directive : {"#Version:", "#Software:", "#Fields:", "#Start-Date:"}) {
    if (text.substr(0, directive.size()) == directive) return true;
  }
  return false;
}

// The view points into the caller's buffer, so it must not outlive it. A file that is empty or
// can't be opened or read gives an empty view.
std::string_view ReadHead(const std::string& path, char (&head)[kHeadBytes]) {
  platform::InputFile file;
  if (!file.Open(path)) return {};
  const int64_t got = file.ReadAt(0, head, sizeof head);
  return got > 0 ? std::string_view(head, static_cast<size_t>(got)) : std::string_view();
}

}  // namespace

bool LooksLikeLog(const char* head, uint64_t length) {
  std::string_view whole(head, static_cast<size_t>(length));
  std::string_view text = whole;
  // The directive test compares from the first byte, so a UTF-8 byte order mark would hide a
  // directive; the detectors get the text with the mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (StartsWithW3cDirective(text)) return true;
  LineFormat format;
  return DetectAccessLog(whole, format) || DetectJsonLines(whole, format);
}

bool FileLooksLikeLog(const std::string& path) {
  char buffer[kHeadBytes];
  const std::string_view head = ReadHead(path, buffer);
  return !head.empty() && LooksLikeLog(head.data(), head.size());
}

bool FileLooksLikeErrorLog(const std::string& path) {
  char buffer[kHeadBytes];
  return LooksLikeServerErrorLog(ReadHead(path, buffer));
}

bool ZipEntryLooksLikeLog(const std::string& zipPath, const ZipEntry& entry) {
  Inflater inflater;
  std::string error;
  if (!StartZipEntryStream(zipPath, entry, inflater, error)) return false;
  auto buffer = std::make_unique<uint8_t[]>(kEntryHeadBuffer);
  uint64_t filled = 0;
  while (filled < kHeadBytes) {
    uint64_t before = filled;
    // A stream that makes no progress with this much room has nothing more.
    if (Inflate(inflater, buffer.get(), filled, kEntryHeadLimit) != kInflateMore || filled == before) {
      break;
    }
  }
  // Decoding may run well past the head, so the length is cut to 4096, as for a plain file.
  uint64_t length = filled < kHeadBytes ? filled : kHeadBytes;
  return LooksLikeLog(reinterpret_cast<const char*>(buffer.get()), length);
}

bool NameMayBeLog(std::string_view name) {
  if (name.size() > 4 && EndsWithIgnoringCase(name, ".txt")) return true;
  std::string_view last = LastComponent(name);
  // The bound is i + 3 <= size because size - 3 would wrap around for shorter names. "catalog.bin"
  // matches, "logs/data.bin" doesn't, as only the last component is searched.
  for (size_t i = 0; i + 3 <= last.size(); ++i) {
    if (LowerAscii(last[i]) == 'l' && LowerAscii(last[i + 1]) == 'o' && LowerAscii(last[i + 2]) == 'g') {
      return true;
    }
  }
  return false;
}

bool IsGzipPath(const SourceFile& file) {
  return file.path.size() >= 4 && EndsWithIgnoringCase(file.path, ".gz");
}

}  // namespace tarv
