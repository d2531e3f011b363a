#include "compliance/audit.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

#include "config/registry.h"
#include "core/files.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files/append_file.h"
#include "platform/files/files.h"

namespace tarv {
namespace {

std::atomic<bool> auditActive{false};
std::mutex auditLock;
bool failureReported = false;  // under auditLock

// Lines are read from the end of the file backwards in blocks of this size, so
// that the last lines cost the same whatever the size of the trail.
constexpr size_t kBlockBytes = 65536;
// A line longer than this was not written by WriteAudit; it still counts, but
// only as damage, and its bytes are not kept.
constexpr size_t kLongestLine = 16 * 1024 * 1024;
// One call reads at most this much of the trail, so a damaged stretch of any
// length costs every reader the same bounded time.
constexpr uint64_t kReadBudget = 64ull * 1024 * 1024;

// Hands visit(line, lineBytes) the file's lines, the last first, until it
// returns false, the file's start is reached or the read budget is spent;
// an overlong line is handed over as "-". `unread` receives the bytes before
// the point where reading stopped. A missing file has no lines. False with a
// sentence when the file cannot be read.
template <typename Visit>
bool ReadLastLines(const std::string& path, Visit visit, uint64_t& unread, std::string& error) {
  unread = 0;
  platform::InputFile file;
  std::string word;
  uint64_t size = 0;
  if (!file.Open(path, false, &word) || !file.Size(size, &word)) {
    if (word == "notFound") return true;
    error = "the audit trail " + path + " cannot be read (" + word + ")";
    return false;
  }
  // The end of the line being gathered, as the blocks' pieces, the last
  // first: joined once the line's start is found, so that a long line costs
  // its length and not its length squared.
  std::vector<std::string> pieces;
  size_t piecesSize = 0;
  std::string line;
  const auto gathered = [&](std::string_view start) -> std::string_view {
    if (pieces.empty()) return start;
    line.assign(start);
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) line += *piece;
    return line;
  };
  uint64_t tailBytes = 0;
  bool overlong = false;
  bool last = true;  // the line at the file's end, which may still be written
  std::string block(kBlockBytes, '\0');
  uint64_t position = size;
  while (position > 0) {
    if (size - position >= kReadBudget) {
      unread = position;
      // The line the budget ends in has no known start: damage, as far as read.
      if (tailBytes > 0) visit(std::string_view("-"), tailBytes, false);
      return true;
    }
    const size_t length = static_cast<size_t>(std::min<uint64_t>(position, kBlockBytes));
    position -= length;
    if (file.ReadAt(position, block.data(), length, &word) != static_cast<int64_t>(length)) {
      error = "the audit trail " + path + " cannot be read (" + (word.empty() ? "shortRead" : word) + ")";
      return false;
    }
    std::string_view chunk(block.data(), length);
    for (size_t lineFeed = chunk.rfind('\n'); lineFeed != std::string_view::npos;
         lineFeed = chunk.rfind('\n')) {
      const std::string_view after = chunk.substr(lineFeed + 1);
      chunk = chunk.substr(0, lineFeed);
      const uint64_t bytes = tailBytes + after.size() + 1;
      const bool more = visit(overlong ? std::string_view("-") : gathered(after), bytes, last);
      pieces.clear();
      piecesSize = 0;
      tailBytes = 0;
      overlong = false;
      last = false;
      if (!more) return true;
    }
    tailBytes += chunk.size();
    if (overlong) continue;
    if (piecesSize + chunk.size() > kLongestLine) {
      overlong = true;
      pieces.clear();
    } else {
      pieces.emplace_back(chunk);
      piecesSize += chunk.size();
    }
  }
  visit(overlong ? std::string_view("-") : gathered({}), tailBytes, last);
  return true;
}

}  // namespace

void SetAuditActive(bool active) { auditActive.store(active); }

bool AuditActive() { return auditActive.load(); }

std::string AuditPath() {
  const std::optional<std::string> fromEnvironment = platform::GetEnv("TARV_AUDIT");
  if (fromEnvironment && !fromEnvironment->empty()) return *fromEnvironment;
  const std::string folder = DataFolder();
  return folder.empty() ? std::string() : folder + "/audit.log";
}

std::string AuditLine(const AuditEntry& entry) {
  JsonWriter writer;
  writer.BeginObject(true);
  writer.KeyString("at", FormatUtcIso(entry.at != 0 ? entry.at : platform::NowUnix()));
  if (!entry.peer.empty()) writer.KeyString("peer", entry.peer);
  if (!entry.who.empty()) writer.KeyString("who", entry.who);
  writer.KeyString("what", entry.what);
  if (!entry.target.empty()) writer.KeyString("target", entry.target);
  if (!entry.detail.empty()) writer.KeyString("detail", entry.detail);
  if (entry.status != 0) writer.Key("status").Int64(entry.status);
  writer.EndObject();
  return writer.TakeText() + "\r\n";
}

void WriteAudit(const AuditEntry& entry) {
  if (!AuditActive()) return;
  const std::string path = AuditPath();
  if (path.empty()) return;
  const std::string line = AuditLine(entry);
  std::lock_guard<std::mutex> hold(auditLock);
  // Queries and paths of everyone's requests: for the owner alone. A record
  // torn by a crash is ended first, so that it does not swallow this one.
  if (platform::AppendLineToFile(path, line, nullptr, 0600)) return;
  if (failureReported) return;
  failureReported = true;
  std::fprintf(stderr,
               "Tarv: the audit trail cannot be written to %s; run as root or use --no-audit\n",
               path.c_str());
}

bool ReadAudit(int limit, std::string& document, std::string& error) {
  const std::string path = AuditPath();
  JsonWriter writer;
  writer.BeginObject(false);
  writer.KeyString("file", path);
  writer.Key("entries").BeginArray(false);
  int taken = 0;
  // Text between records that is not one (a torn write, a foreign line, an
  // overlong one) is shown as one entry per stretch; it does not count
  // toward the limit, which is of records.
  uint64_t damagedBytes = 0;
  const auto flushDamage = [&](uint64_t unread) {
    if (damagedBytes == 0) return;
    writer.BeginObject(true);
    writer.KeyString("what", "damaged");
    writer.Key("bytes").Int64(static_cast<int64_t>(damagedBytes));
    if (unread > 0) writer.Key("unread").Int64(static_cast<int64_t>(unread));
    writer.EndObject();
    damagedBytes = 0;
  };
  const auto visit = [&](std::string_view line, uint64_t bytes, bool last) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) return true;
    JsonValue value;
    std::string parseError;
    if (!ParseJson(line, value, parseError, false) || !value.IsObject()) {
      // The file's last line may be a record still being appended.
      if (!last) damagedBytes += bytes;
      return true;
    }
    flushDamage(0);
    writer.BeforeValue();
    writer.out += line;
    return ++taken < limit;
  };
  uint64_t unread = 0;
  if (!path.empty() && !ReadLastLines(path, visit, unread, error)) return false;
  flushDamage(unread);
  writer.EndArray();
  writer.EndObject();
  document = writer.TakeText();
  return true;
}

}  // namespace tarv
