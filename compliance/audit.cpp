#include "compliance/audit.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>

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
// only as a damaged line, and its bytes are not kept.
constexpr size_t kLongestLine = 16 * 1024 * 1024;

// Hands visit(line) the file's lines, the last first, until it returns false
// or the file's start is reached; a missing file has no lines. False with a
// sentence when the file cannot be read.
template <typename Visit>
bool ReadLastLines(const std::string& path, Visit visit, std::string& error) {
  platform::InputFile file;
  std::string word;
  uint64_t size = 0;
  if (!file.Open(path, false, &word) || !file.Size(size, &word)) {
    if (word == "notFound") return true;
    error = "the audit trail " + path + " cannot be read (" + word + ")";
    return false;
  }
  std::string tail;  // the end of the line being gathered, in file order
  bool overlong = false;
  std::string block(kBlockBytes, '\0');
  uint64_t position = size;
  while (position > 0) {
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
      const bool more = overlong       ? visit(std::string_view("-"))
                        : tail.empty() ? visit(after)
                                       : visit(tail.insert(0, after));
      tail.clear();
      overlong = false;
      if (!more) return true;
    }
    if (overlong) continue;
    if (tail.size() + chunk.size() > kLongestLine) {
      overlong = true;
      tail.clear();
    } else {
      tail.insert(0, chunk);
    }
  }
  visit(overlong ? std::string_view("-") : std::string_view(tail));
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
  // Queries and paths of everyone's requests: for the owner alone.
  if (platform::AppendToFile(path, line, nullptr, 0600)) return;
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
  auto take = [&](std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) return;
    ++taken;
    JsonValue value;
    std::string parseError;
    if (!ParseJson(line, value, parseError, false) || !value.IsObject()) return;
    writer.BeforeValue();
    writer.out += line;
  };
  const auto more = [&](std::string_view line) {
    take(line);
    return taken < limit;
  };
  if (!path.empty() && !ReadLastLines(path, more, error)) return false;
  writer.EndArray();
  writer.EndObject();
  document = writer.TakeText();
  return true;
}

}  // namespace tarv
