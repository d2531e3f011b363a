#include "compliance/audit.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "config/registry.h"
#include "core/files.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "platform/append_file.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace tarv {
namespace {

std::atomic<bool> auditActive{false};
std::mutex auditLock;
bool failureReported = false;  // under auditLock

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
               "Tarv: the audit trail cannot be written to %s; run as an administrator or use --no-audit\n",
               path.c_str());
}

std::string ReadAudit(int limit) {
  const std::string path = AuditPath();
  JsonWriter writer;
  writer.BeginObject(false);
  writer.KeyString("file", path);
  writer.Key("entries").BeginArray(false);
  std::string text;
  if (!path.empty() && ReadWholeFile(path, text) && !text.empty()) {
    int taken = 0;
    size_t end = text.size();
    while (taken < limit && end > 0) {
      const size_t lineFeed = text.rfind('\n', end - 1);
      const size_t start = lineFeed == std::string::npos ? 0 : lineFeed + 1;
      std::string_view line(text.data() + start, end - start);
      end = lineFeed == std::string::npos ? 0 : lineFeed;
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
      if (line.empty()) continue;
      ++taken;
      JsonValue value;
      std::string error;
      if (!ParseJson(line, value, error, false) || !value.IsObject()) continue;
      writer.BeforeValue();
      writer.out += line;
    }
  }
  writer.EndArray();
  writer.EndObject();
  return writer.TakeText();
}

}  // namespace tarv
