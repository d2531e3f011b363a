#include <cstdlib>
#include <map>
#include <string_view>

#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "platform/processes/child_process.h"
#include "platform/processes/process.h"
#include "service/service_manager.h"

namespace tarv::net {
namespace {

constexpr uint64_t kUnitLimit = 1 << 16;

// The value of the first "key=" line of a text; empty when there is none.
std::string LineValue(const std::string& text, std::string_view key) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return std::string(line.substr(key.size() + 1));
    }
    at = end + 1;
  }
  return {};
}

std::string LastLine(const std::string& text) {
  size_t end = text.find_last_not_of("\r\n \t");
  if (end == std::string::npos) return {};
  size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

std::string Unescaped(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    plain += text[i];
    if ((text[i] == '%' || text[i] == '$') && i + 1 < text.size() && text[i + 1] == text[i]) ++i;
  }
  return plain;
}

int StateOf(const std::string& active) {
  if (active == "active" || active == "reloading") return kStateRunning;
  if (active == "activating") return kStateStartPending;
  if (active == "deactivating") return kStateStopPending;
  if (active == "inactive" || active == "failed") return kStateStopped;
  return 0;
}

// systemd's code of how the main process ended (ExecMainCode): it exited,
// or a signal killed it (with or without a core dump).
constexpr int kExited = 1;
constexpr int kKilled = 2;
constexpr int kDumped = 3;

// Why a unit that is no longer active ended: the exit code of its main
// process (128 + the signal, as a shell says it, when a signal ended it) and
// the status it last announced; nothing when it ended cleanly.
void NoteEnd(const std::string& shown, ServiceRecord& record) {
  const std::string result = LineValue(shown, "Result");
  if (result.empty() || result == "success") return;
  const int how = std::atoi(LineValue(shown, "ExecMainCode").c_str());
  const auto status = static_cast<uint32_t>(std::strtoul(LineValue(shown, "ExecMainStatus").c_str(), nullptr, 10));
  if (how == kExited) record.exitCode = status;
  if (how == kKilled || how == kDumped) record.exitCode = 128 + status;
  record.reason = LineValue(shown, "StatusText");
  if (record.reason.empty() && record.exitCode > 128) record.reason = "ended by signal " + std::to_string(status);
}

int StartTypeOf(const std::string& fileState) {
  if (fileState == "enabled" || fileState == "enabled-runtime") return 2;
  if (fileState == "disabled" || fileState == "static" || fileState == "indirect") return 3;
  if (fileState == "masked" || fileState == "masked-runtime") return 4;
  return 0;
}

// systemd through systemctl: one unit file per service in the unit folder,
// every call with an argument vector and a unit name fixed by the program.
class SystemdManager final : public ServiceManager {
 public:
  explicit SystemdManager(std::string folder) : folder_(std::move(folder)) {}

  uint32_t Connect(bool create) override {
    if (!create) return kServiceOk;
    return platform::EffectiveUserId() == 0 && platform::CanWriteFolder(folder_) ? kServiceOk : kAccessDenied;
  }

  uint32_t Query(const std::string& name, ServiceRecord& record) override {
    std::string invocation;
    return Read(name, record, invocation);
  }

  // The record, and the id systemd gave the unit's last run.
  uint32_t Read(const std::string& name, ServiceRecord& record, std::string& invocation) {
    std::string text;
    if (!ReadUnit(name, text)) return kServiceDoesNotExist;
    record.account = LineValue(text, "User");
    record.binaryPath = Unescaped(LineValue(text, "ExecStart"));
    std::string shown;
    int status = 0;
    if (platform::RunProgramOutput({"systemctl", "show",
                                    "--property=ActiveState,UnitFileState,Result,ExecMainCode,ExecMainStatus,"
                                    "StatusText,InvocationID",
                                    "--", UnitFileName(name)},
                                   status, shown) &&
        status == 0) {
      record.state = StateOf(LineValue(shown, "ActiveState"));
      record.startType = StartTypeOf(LineValue(shown, "UnitFileState"));
      invocation = LineValue(shown, "InvocationID");
      const auto asked = startedFrom_.find(name);
      if (record.state == kStateStopped && asked != startedFrom_.end() &&
          asked->second == invocation) {
        // The start asked for has not run yet: what the unit shows is how
        // its run before ended.
        record.state = kStateStartPending;
      } else if (record.state == kStateStopped) {
        NoteEnd(shown, record);
      }
    }
    return kServiceOk;
  }

  uint32_t Create(const ServiceDefinition& definition) override {
    if (uint32_t code = Connect(true); code != kServiceOk) return code;
    const std::string unit = UnitFileName(definition.name);
    if (unit.empty()) return kServiceDoesNotExist;
    platform::FileInfo info;
    if (platform::GetFileInfo(folder_ + "/" + unit, info, false)) return kServiceExists;
    // systemd runs the unit's program as root (also to switch to its User=):
    // one that others may change would run their code.
    ServiceDefinition checked = definition;
    if (!ProgramSafeForRoot(checked.command)) return kServiceProgramUnsafe;
    if (!platform::ReplaceFileAtomically(folder_ + "/" + unit, UnitFileText(checked))) return kAccessDenied;
    Systemctl({"daemon-reload"});
    if (!Systemctl({"enable", "--", unit})) {
      // A unit that is not enabled is no installed service: the next install
      // would otherwise find it and say it is installed already.
      const std::string said = reason_;
      Systemctl({"disable", "--", unit});
      platform::RemoveFile(folder_ + "/" + unit);
      Systemctl({"daemon-reload"});
      reason_ = said;
      return kServiceSpecificError;
    }
    return kServiceOk;
  }

  uint32_t Delete(const std::string& name) override {
    if (uint32_t code = Connect(true); code != kServiceOk) return code;
    std::string text;
    if (!ReadUnit(name, text)) return kServiceDoesNotExist;
    const std::string unit = UnitFileName(name);
    Systemctl({"disable", "--", unit});
    if (!platform::RemoveFile(folder_ + "/" + unit)) return kAccessDenied;
    Systemctl({"daemon-reload"});
    return kServiceOk;
  }

  uint32_t Start(const std::string& name) override { return Change(name, true); }
  uint32_t Stop(const std::string& name) override { return Change(name, false); }

  bool ReadUnit(const std::string& name, std::string& text) const {
    const std::string unit = UnitFileName(name);
    if (unit.empty()) return false;
    platform::FileOwnerMode owner;
    return platform::ReadFileWithOwner(folder_ + "/" + unit, kUnitLimit, text, owner);
  }

  std::string LastReason() const override { return reason_; }

 private:
  // Runs systemctl; on a failure keeps the last line it wrote on standard
  // error as the reason.
  bool Systemctl(std::vector<std::string> args) {
    args.insert(args.begin(), "systemctl");
    platform::ChildSpec spec;
    spec.argv = std::move(args);
    platform::ChildOutcome outcome;
    std::string word;
    if (!platform::RunChild(spec, outcome, &word)) {
      reason_ = "systemctl: " + word;
      return false;
    }
    if (outcome.exitCode == 0) return true;
    reason_ = LastLine(outcome.errorOutput);
    if (reason_.empty()) reason_ = "systemctl " + spec.argv[1] + " ended with " + std::to_string(outcome.exitCode);
    return false;
  }

  uint32_t Change(const std::string& name, bool start) {
    if (platform::EffectiveUserId() != 0) return kAccessDenied;
    ServiceRecord record;
    std::string invocation;
    if (uint32_t code = Read(name, record, invocation); code != kServiceOk) return code;
    if (start && record.state == kStateRunning) return kServiceAlreadyRunning;
    if (!start && record.state == kStateStopped) return kServiceNotActive;
    if (start) startedFrom_[name] = invocation;
    if (!Systemctl({start ? "start" : "stop", "--no-block", "--", UnitFileName(name)})) {
      return kServiceSpecificError;
    }
    return kServiceOk;
  }

  std::string folder_;
  std::string reason_;
  // Per service started here, the run systemd showed before the start: the
  // start has run once the unit shows another.
  std::map<std::string, std::string> startedFrom_;
};

}  // namespace

std::unique_ptr<ServiceManager> MakeSystemdManager(const std::string& unitFolder) {
  return std::make_unique<SystemdManager>(unitFolder);
}

}  // namespace tarv::net
