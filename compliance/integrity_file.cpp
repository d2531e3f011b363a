/*
 * Keeps the integrity register on disk as one JSON object, whose "files" array holds an object for
 * each sealed file. LoadIntegrity and SaveIntegrity both find the file through IntegrityPath, so
 * an override moves reading and writing together. IntegrityText must write the key names the
 * loader looks up, since a name changed on one side alone would lose that field at the next load
 * and save. The whole register is rewritten on each save.
 */
#include <optional>

#include "compliance/integrity.h"
#include "core/files.h"
#include "core/json.h"
#include "core/json_fields.h"
#include "core/json_writer.h"
#include "platform/env.h"

namespace tarv {

// The variable names the register file itself, not a folder, and wins over `store`; set but empty
// counts as unset. A store of "/data/s" gives "/data/s/integrity.json". With neither, the result
// is empty, which SaveIntegrity refuses.
std::string IntegrityPath(const std::string& store) {
  const std::optional<std::string> fromEnvironment = platform::GetEnv("TARV_INTEGRITY");
  if (fromEnvironment && !fromEnvironment->empty()) return *fromEnvironment;
  return store.empty() ? std::string() : store + "/integrity.json";
}

// Returns false when the file gives no JSON object or the object has no "files" array; `entries`
// is then empty, as it is for a register without seals. Only the return value tells the two apart,
// and IntegrityRound needs it to avoid sealing over a register it could not read.
bool LoadIntegrity(const std::string& store, std::vector<IntegrityEntry>& entries) {
  entries.clear();
  const std::string path = IntegrityPath(store);
  JsonValue root;
  if (!ReadJsonObjectFile(path, root)) return false;
  const JsonValue* files = root.Find("files");
  if (files == nullptr || files->kind != JsonKind::Array) return false;
  for (const JsonValue& item : files->items) {
    if (!item.IsObject()) continue;
    IntegrityEntry entry;
    entry.path = JsonValue::StringOr(item.Find("path"));
    // The path ties a seal to its file, so an item without one is dropped here and is gone from
    // the register after the next save.
    if (entry.path.empty()) continue;
    entry.site = JsonValue::StringOr(item.Find("site"));
    entry.bytes = UInt64Field(item.Find("bytes"));
    entry.modified = Int64Field(item.Find("modified"));
    entry.sha256 = JsonValue::StringOr(item.Find("sha256"));
    entry.sealed = Int64Field(item.Find("sealed"));
    entry.checked = Int64Field(item.Find("checked"));
    entry.state = JsonValue::StringOr(item.Find("state"));
    entry.was = JsonValue::StringOr(item.Find("was"));
    entry.device = UInt64Field(item.Find("device"));
    entry.inode = UInt64Field(item.Find("inode"));
    entry.head = JsonValue::StringOr(item.Find("head"));
    const JsonValue* compressed = item.Find("compressed");
    // Only a JSON true counts. A missing key means false, which matches the writer: it writes the
    // key for compressed logs alone.
    entry.compressed = compressed != nullptr && compressed->kind == JsonKind::Bool && compressed->boolean;
    // The order of steps is kept because the round takes the front one as the first seal and
    // derives the length of the head from it.
    if (const JsonValue* history = item.Find("history"); history != nullptr && history->kind == JsonKind::Array) {
      for (const JsonValue& step : history->items) {
        if (!step.IsObject()) continue;
        entry.history.push_back({UInt64Field(step.Find("bytes")), JsonValue::StringOr(step.Find("sha256")),
                                 Int64Field(step.Find("at"))});
      }
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

std::string IntegrityText(const std::vector<IntegrityEntry>& entries) {
  JsonWriter writer;
  writer.BeginObject(false);
  writer.Key("files").BeginArray(false);
  for (const IntegrityEntry& entry : entries) {
    writer.BeginObject(true);
    writer.KeyString("path", entry.path);
    writer.KeyString("site", entry.site);
    writer.Key("bytes").UInt64(entry.bytes);
    writer.Key("modified").Int64(entry.modified);
    writer.KeyString("sha256", entry.sha256);
    writer.Key("sealed").Int64(entry.sealed);
    writer.Key("checked").Int64(entry.checked);
    writer.KeyString("state", entry.state.empty() ? std::string("ok") : entry.state);
    if (!entry.was.empty()) writer.KeyString("was", entry.was);
    // Inode 0 stands for no known identity: the round then accepts the file at the path as the
    // same one and does not search for it by identity. The device means nothing without the inode,
    // so both are written or neither.
    if (entry.inode != 0) {
      writer.Key("device").UInt64(entry.device);
      writer.Key("inode").UInt64(entry.inode);
    }
    if (!entry.head.empty()) writer.KeyString("head", entry.head);
    if (entry.compressed) writer.Key("compressed").Bool(true);
    if (!entry.history.empty()) {
      writer.Key("history").BeginArray(true);
      for (const SealStep& step : entry.history) {
        writer.BeginObject(true).Key("bytes").UInt64(step.bytes).KeyString("sha256", step.sha256);
        writer.Key("at").Int64(step.at).EndObject();
      }
      writer.EndArray();
    }
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return writer.TakeText();
}

bool SaveIntegrity(const std::string& store, const std::vector<IntegrityEntry>& entries, std::string& error) {
  const std::string path = IntegrityPath(store);
  if (path.empty()) {
    error = "no store folder";
    return false;
  }
  return WriteFileAtomic(path, IntegrityText(entries), error);
}

}  // namespace tarv
