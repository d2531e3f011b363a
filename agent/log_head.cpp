// A log's first bytes and their identity, as the ".tail" sidecar keeps them.

#include <algorithm>

#include "agent/file_summary.h"
#include "core/hash.h"
#include "logs/compressed/inflate.h"
#include "platform/files/files.h"

namespace tarv::net {
namespace {

// The buffer is cut to the bytes that arrived, so no zero padding enters the identity; a failed
// open or read gives an empty head.
std::string PlainHead(const std::string& path, uint64_t want) {
  platform::InputFile log;
  std::string head(static_cast<size_t>(want), '\0');
  const int64_t got = log.Open(path) ? log.ReadAt(0, head.data(), head.size()) : 0;
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return head;
}

std::string GzipHead(const std::string& path, uint64_t want) {
  Inflater inflater;
  InitInflater(inflater);
  if (!inflater.file.Open(path)) return "";
  // Room for a whole symbol past the head, as the decoder asks.
  const uint64_t limit = want + kInflateMinRoom;
  std::string out(static_cast<size_t>(limit + kInflateOverwrite), '\0');
  uint64_t at = 0;
  while (at < want) {
    const uint64_t before = at;
    // A round that added nothing ends the loop too, or it would never end. Text unpacked before an
    // error still counts.
    if (Inflate(inflater, reinterpret_cast<uint8_t*>(out.data()), at, limit) != kInflateMore || at == before) break;
  }
  out.resize(static_cast<size_t>(std::min(at, want)));
  return out;
}

}  // namespace

std::string LogHead(const SourceFile& file, uint64_t want) {
  return IsGzipPath(file) ? GzipHead(file.path, want) : PlainHead(file.path, want);
}

uint64_t IdentityOfHead(std::string_view head) { return head.empty() ? 0 : HashBytes(head) ^ head.size(); }

// `length` says how many bytes the identity covers. A log of 100 bytes gives 100; asked again with
// want = 100 after it grew or was gzipped, the same text gives the same identity.
uint64_t HeadIdentity(const SourceFile& file, uint64_t want, uint64_t& length) {
  const std::string head = LogHead(file, std::min(want, kHeadIdentityBytes));
  length = head.size();
  return IdentityOfHead(head);
}

}  // namespace tarv::net
