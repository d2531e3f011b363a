/*
 * Turns the register into JSON for display: totals by state first, then each seal with its times
 * as UTC text. The form that takes only a store loads the register and passes it to the other;
 * neither writes to it. Device, inode, head and modified time are left out, so the report cannot
 * stand in for the register.
 */
#include <algorithm>

#include "compliance/integrity.h"
#include "core/json_writer.h"
#include "core/text.h"

namespace tarv {

// Matches the stored text exactly, so an empty state is not counted as "ok", although the report
// prints it so.
uint64_t CountInState(const std::vector<IntegrityEntry>& entries, std::string_view state) {
  return static_cast<uint64_t>(std::count_if(
      entries.begin(), entries.end(), [&](const IntegrityEntry& entry) { return entry.state == state; }));
}

std::string IntegrityReport(const std::string& store) {
  std::vector<IntegrityEntry> entries;
  // A register that cannot be loaded leaves `entries` empty, and the report then shows its path
  // with zero counts.
  LoadIntegrity(store, entries);
  return IntegrityReport(store, entries);
}

std::string IntegrityReport(const std::string& store, const std::vector<IntegrityEntry>& entries) {
  JsonWriter writer;
  writer.BeginObject(false);
  writer.KeyString("file", IntegrityPath(store));
  // Counts entries in whatever state: ten entries with one changed and two missing give 10 here,
  // not 7.
  writer.Key("sealed").UInt64(entries.size());
  writer.Key("changed").UInt64(CountInState(entries, "changed"));
  writer.Key("missing").UInt64(CountInState(entries, "missing"));
  writer.Key("retired").UInt64(CountInState(entries, "retired"));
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
    if (entry.compressed) writer.Key("compressed").Bool(true);
    // What the log held when it was sealed and each growth sealed since.
    if (!entry.history.empty()) {
      writer.Key("history").BeginArray(true);
      for (const SealStep& step : entry.history) {
        writer.BeginObject(true).Key("bytes").UInt64(step.bytes).KeyString("sha256", step.sha256);
        writer.KeyString("at", FormatUtcIso(step.at)).EndObject();
      }
      writer.EndArray();
    }
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return writer.TakeText();
}

}  // namespace tarv
