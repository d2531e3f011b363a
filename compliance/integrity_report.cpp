#include "compliance/integrity.h"
#include "core/json_writer.h"
#include "core/text.h"

namespace tarv {

std::string IntegrityReport(const std::string& store) {
  std::vector<IntegrityEntry> entries;
  LoadIntegrity(store, entries);
  uint64_t changed = 0;
  uint64_t missing = 0;
  for (const IntegrityEntry& entry : entries) {
    changed += entry.state == "changed" ? 1 : 0;
    missing += entry.state == "missing" ? 1 : 0;
  }
  JsonWriter writer;
  writer.BeginObject(false);
  writer.KeyString("file", IntegrityPath(store));
  writer.Key("sealed").UInt64(entries.size());
  writer.Key("changed").UInt64(changed);
  writer.Key("missing").UInt64(missing);
  writer.Key("files").BeginArray(false);
  for (const IntegrityEntry& entry : entries) {
    writer.BeginObject(true);
    writer.KeyString("path", entry.path);
    writer.KeyString("site", entry.site);
    writer.Key("bytes").UInt64(entry.bytes);
    writer.KeyString("sha256", entry.sha256);
    writer.KeyString("sealedAt", FormatUtcIso(entry.sealed));
    writer.KeyString("checkedAt", FormatUtcIso(entry.checked));
    writer.KeyString("state", entry.state.empty() ? std::string("ok") : entry.state);
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return writer.TakeText();
}

}  // namespace tarv
