#include "config/registry.h"
#include "core/files.h"
#include "core/json_fields.h"
#include "schedules/report_runs.h"

namespace tarv::net {

std::string ReportsStatePath() {
  std::string folder = DataFolder();
  return folder.empty() ? folder : folder + "/reports-state.json";
}

ReportState LoadReportState() {
  ReportState state;
  const std::string path = ReportsStatePath();
  JsonValue root;
  if (!ReadJsonObjectFile(path, root)) return state;
  const JsonValue* lastRun = root.Find("lastRun");
  if (lastRun == nullptr || !lastRun->IsObject()) return state;
  for (const JsonMember& member : lastRun->members) {
    double value = member.value.kind == JsonKind::Number ? JsonNumberValue(member.value, 0) : 0;
    // Out-of-range numbers are no time at all.
    int64_t seconds = value > -9.2e18 && value < 9.2e18 ? static_cast<int64_t>(value) : 0;
    state.emplace(member.key, seconds);
  }
  return state;
}

void SaveReportState(const ReportState& state) {
  const std::string path = ReportsStatePath();
  if (path.empty()) return;
  JsonWriter writer{};
  writer.BeginObject(false).Key("lastRun").BeginObject(false);
  for (const auto& [name, seconds] : state) writer.Key(name).Int64(seconds);
  writer.EndObject().EndObject();
  std::string error;
  WriteFileAtomic(path, writer.TakeText(), error);
}

}  // namespace tarv::net
