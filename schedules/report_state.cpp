/*
 * Keeps the outcome of scheduled runs as one JSON object in the data folder: loading builds a
 * ReportState from it, and saving rewrites the object whole. A change is therefore a load, an edit
 * and a save, and the lock has to span all three, or a change another process makes in between is
 * overwritten. Without a data folder the path is empty, so locking returns false and saving does
 * nothing.
 */
#include "config/registry.h"
#include "core/files.h"
#include "core/json_fields.h"
#include "schedules/report_runs.h"

namespace tarv::net {

std::string ReportsStatePath() {
  std::string folder = DataFolder();
  return folder.empty() ? folder : folder + "/reports-state.json";
}

bool LockReportState(platform::FileLock& lock) {
  const std::string path = ReportsStatePath();
  return !path.empty() && lock.Acquire(path + ".lock");
}

ReportState LoadReportState() {
  ReportState state;
  const std::string path = ReportsStatePath();
  JsonValue root;
  if (!ReadJsonObjectFile(path, root)) return state;
  if (const JsonValue* lastRun = root.Find("lastRun"); lastRun != nullptr && lastRun->IsObject()) {
    for (const JsonMember& member : lastRun->members) {
      // A member that is no number still enters the map, with time 0, so its schedule counts as
      // seen rather than new.
      double value = member.value.kind == JsonKind::Number ? JsonNumberValue(member.value, 0) : 0;
      // Out-of-range numbers are no time at all.
      int64_t seconds = value > -9.2e18 && value < 9.2e18 ? static_cast<int64_t>(value) : 0;
      state.lastRun.emplace(member.key, seconds);
    }
  }
  if (const JsonValue* failed = root.Find("failed"); failed != nullptr && failed->IsObject()) {
    for (const JsonMember& member : failed->members) {
      if (member.value.kind == JsonKind::String) state.failed.emplace(member.key, member.value.text);
    }
  }
  if (const JsonValue* waiting = root.Find("waiting"); waiting != nullptr && waiting->kind == JsonKind::Array) {
    for (const JsonValue& name : waiting->items) {
      if (name.kind == JsonKind::String) state.waiting.insert(name.text);
    }
  }
  return state;
}

void SaveReportState(const ReportState& state) {
  const std::string path = ReportsStatePath();
  if (path.empty()) return;
  JsonWriter writer{};
  writer.BeginObject(false).Key("lastRun").BeginObject(false);
  for (const auto& [name, seconds] : state.lastRun) writer.Key(name).Int64(seconds);
  writer.EndObject();
  // An empty failed or waiting is left out, which loads back as the same empty container; lastRun
  // is written even when empty.
  if (!state.failed.empty()) {
    writer.Key("failed").BeginObject(false);
    for (const auto& [name, reason] : state.failed) writer.KeyString(name, reason);
    writer.EndObject();
  }
  if (!state.waiting.empty()) {
    writer.Key("waiting").BeginArray(false);
    for (const std::string& name : state.waiting) writer.String(name);
    writer.EndArray();
  }
  writer.EndObject();
  std::string error;
  WriteFileAtomic(path, writer.TakeText(), error, 0600);  // as private as the schedules it names
}

}  // namespace tarv::net
