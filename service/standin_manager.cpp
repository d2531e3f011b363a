/*
 * Keeps services as JSON files in one folder and runs them as detached processes, with no daemon
 * behind it. Create writes a record; Start launches the command from it and notes a pending state;
 * the started host then reports its own states through ReportStandInStatus. Query and Stop combine
 * the record with the last reported status and check that the process named there is still the
 * service's. All shared state lives in the files, so the manager and the host, which are separate
 * processes, need no other channel. Locks order the writers, while readers rely on files being
 * replaced whole.
 */
#include <string_view>

#include "core/json.h"
#include "platform/env.h"
#include "platform/files/file_lock.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "platform/processes/account.h"
#include "platform/processes/process.h"
#include "platform/processes/processes.h"
#include "service/service_manager.h"

namespace tarv::net {
namespace {

// 1 << 16 is 65,536, the size limit for reading a record or status file.
constexpr uint64_t kRecordLimit = 1 << 16;

// Reads a JSON object that this user (or `alsoOwner`) wrote and no one else
// may change: what a record says is run as this user.
bool ReadOwnJson(const std::string& path, JsonValue& value, uint32_t alsoOwner = 0) {
  std::string text;
  platform::FileOwnerMode owner;
  if (!platform::ReadFileWithOwner(path, kRecordLimit, text, owner)) return false;
  // With the default of 0, files owned by root are accepted beside this user's own, so an ordinary
  // user can query what root installed.
  if (owner.owner != platform::EffectiveUserId() && owner.owner != alsoOwner) return false;
  // 022 covers the write bits of group and others: mode 0644 passes, while 0664 leaves 020 and is
  // refused.
  if ((owner.mode & 022) != 0) return false;
  std::string error;
  return ParseJson(text, value, error, false) && value.IsObject();
}

int64_t NumberMember(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.Find(key);
  // A missing member reads as 0, which for a pid means that no process is known.
  return value != nullptr ? static_cast<int64_t>(JsonNumberValue(*value, 0)) : 0;
}

// The stand-in: one record per service (<name>.json) and its status
// (<name>.status), both replaced whole under the service's lock file.
class StandInManager final : public ServiceManager {
 public:
  explicit StandInManager(std::string folder) : folder_(std::move(folder)) {}

  uint32_t Connect(bool create) override {
    // Plain use needs no rights and touches no file, so any user may query.
    if (!create) return kServiceOk;
    // For /var/lib/tarv/services this makes /var/lib/tarv first. A failure is not looked at here,
    // because the checks on the folder itself decide.
    platform::MakeDirectory(folder_.substr(0, folder_.rfind('/')));
    if (!platform::KeepFolderPrivate(folder_, 0755) || !platform::CanWriteFolder(folder_)) return kAccessDenied;
    return kServiceOk;
  }

  uint32_t Query(const std::string& name, ServiceRecord& record) override {
    JsonValue stored;
    // A record that is missing, malformed, or writable by group or others counts as not installed.
    if (!ReadRecord(name, stored)) return kServiceDoesNotExist;
    record.startType = static_cast<int>(NumberMember(stored, "startType"));
    record.account = JsonValue::StringOr(stored.Find("account"));
    record.binaryPath = JsonValue::StringOr(stored.Find("binaryPath"));
    const Live live = LiveStatus(name, stored);
    record.state = live.state;
    record.exitCode = live.exitCode;
    record.reason = live.reason;
    return kServiceOk;
  }

  uint32_t Create(const ServiceDefinition& definition) override {
    if (uint32_t code = Connect(true); code != kServiceOk) return code;
    if (!IsKnownServiceName(definition.name)) return kServiceDoesNotExist;
    // The service runs as its account; only root may start one as another.
    platform::Account account;
    if (!definition.account.empty() &&
        (!platform::ReadAccount(definition.account, account) ||
         (account.uid != platform::EffectiveUserId() && platform::EffectiveUserId() != 0))) {
      return kInvalidServiceAccount;
    }
    // Root starts the program, as the service or to switch to its account.
    std::vector<std::string> command = definition.command;
    // The check also puts the resolved path into `command`. That path goes into the record, where
    // LiveStatus later compares it with the running process's executable.
    if (RunsFromRoot() && !ProgramSafeForRoot(command)) return kServiceProgramUnsafe;
    platform::FileLock lock;
    // Taken before looking for a record, so that two installs at once cannot both find none.
    if (!lock.Acquire(LockPath(definition.name))) return kAccessDenied;
    platform::FileInfo info;
    if (platform::GetFileInfo(RecordPath(definition.name), info, false)) return kServiceExists;
    JsonWriter writer{};
    writer.BeginObject(false);
    writer.KeyString("name", definition.name).KeyString("displayName", definition.displayName);
    writer.KeyString("description", definition.description);
    writer.Key("command").BeginArray(true);
    for (const std::string& arg : command) writer.String(arg);
    writer.EndArray();
    // This text is what Query shows. Start runs the "command" array instead and never splits the
    // text again.
    writer.KeyString("binaryPath", JoinCommandLine(command));
    writer.KeyString("account", definition.account);
    writer.Key("startType").Int64(kStartAuto);
    writer.EndObject();
    std::string text = writer.TakeText() + "\n";
    if (!platform::ReplaceFileAtomically(RecordPath(definition.name), text)) return kAccessDenied;
    // The first status is stopped with pid 0, beside the record even for a service with its own
    // account; that account's folder is made only by Start.
    WriteStatus(RootPlace(definition.name), HostStatus{}, 0);
    return kServiceOk;
  }

  uint32_t Delete(const std::string& name) override {
    if (uint32_t code = Connect(true); code != kServiceOk) return code;
    JsonValue stored;
    if (!ReadRecord(name, stored)) return kServiceDoesNotExist;
    platform::FileLock lock;
    if (!lock.Acquire(LockPath(name))) return kAccessDenied;
    const StatusPlace place = PlaceOf(name, stored);
    // The record goes first because it is what makes the service installed. Once it is gone, a
    // status file that cannot be removed no longer changes what Query answers.
    if (!platform::RemoveFile(RecordPath(name))) return kAccessDenied;
    platform::RemoveFile(place.path);
    // For a service with its own account, `place` is in the run folder, so the status that Create
    // wrote beside the record is removed separately.
    platform::RemoveFile(StatusPath(name));
    return kServiceOk;
  }

  uint32_t Start(const std::string& name) override {
    JsonValue stored;
    if (!ReadRecord(name, stored)) return kServiceDoesNotExist;
    if (Connect(true) != kServiceOk) return kAccessDenied;
    std::vector<std::string> command;
    if (const JsonValue* items = stored.Find("command"); items != nullptr) {
      for (const JsonValue& item : items->items) command.push_back(item.text);
    }
    if (command.empty()) return kServiceSpecificError;
    // Checked again: the folders may have changed since the install.
    if (RunsFromRoot() && !ProgramSafeForRoot(command)) return kServiceProgramUnsafe;
    platform::FileLock lock;
    if (!lock.Acquire(LockPath(name))) return kAccessDenied;
    // Checked under the lock, so that two starts at once cannot both launch the program. Any state
    // but stopped counts, a pending start included.
    if (LiveStatus(name, stored).state != kStateStopped) return kServiceAlreadyRunning;
    const std::string account = JsonValue::StringOr(stored.Find("account"));
    const StatusPlace place = PlaceOf(name, stored);
    platform::FileLock statusLock;
    // A differing lock path means that the service reports in its account's folder. Otherwise the
    // lock already held covers the status too, and no second one is taken.
    if (place.lock != LockPath(name) && !PrepareAccountPlace(place, statusLock)) return kServiceLogonFailed;
    HostStatus pending;
    pending.state = kStateStartPending;
    WriteStatus(place, pending, 0);
    platform::DetachedStart how;
    how.environment.push_back(std::string(kServiceHostVariable) + "=" + name);
    how.environment.push_back("TARV_SERVICE_MANAGER=standin");
    how.account = account;
    int pid = 0;
    if (!platform::StartDetached(command, how, pid)) {
      // Puts the state back to stopped. LiveStatus believes a pending state with pid 0, so leaving
      // it would make every later Start answer that the service is already running.
      WriteStatus(place, HostStatus{}, 0);
      return account.empty() ? kServiceSpecificError : kServiceLogonFailed;
    }
    // The host may have reported already; its report carries its own id.
    JsonValue status;
    // A pid of 0 means that the pending status from above is still there, so the new pid is filled
    // in. A status with a pid came from the host and must not be overwritten by an older state.
    if (!ReadOwnJson(place.path, status, place.owner) || NumberMember(status, "pid") == 0) {
      WriteStatus(place, pending, pid);
    }
    return kServiceOk;
  }

  uint32_t Stop(const std::string& name) override {
    JsonValue stored;
    if (!ReadRecord(name, stored)) return kServiceDoesNotExist;
    Live live = LiveStatus(name, stored);
    // Without a pid there is no process to ask, even if the state is a pending start.
    if (live.state == kStateStopped || live.pid == 0) return kServiceNotActive;
    std::string error;
    // This only asks; the service may still be running on return, and the caller polls Query for
    // the stopped state.
    if (!platform::AskProcessToEnd(live.pid, &error)) return kAccessDenied;
    return kServiceOk;
  }

  // A host that runs as root reports beside the record; one that runs as
  // another account in the folder the manager made over to it.
  void Report(const std::string& name, const HostStatus& status) {
    if (!IsKnownServiceName(name)) return;
    StatusPlace place = RootPlace(name);
    platform::FileOwnerMode owner;
    const uint32_t self = platform::EffectiveUserId();
    // Owning the run folder shows a host that Start made the folder over to its account. Other
    // hosts need write access to the main folder.
    if (self != 0 && platform::ReadFolderOwner(RunFolder(name), owner) && owner.owner == self) {
      place = AccountPlace(name, self);
    } else if (Connect(true) != kServiceOk) {
      return;
    }
    platform::FileLock lock;
    if (!lock.Acquire(place.lock, 0600)) return;
    WriteStatus(place, status, platform::CurrentProcessId());
  }

 private:
  // The defaults describe a clean stop, which is also the answer when no status can be read.
  struct Live {
    int state = kStateStopped;
    int pid = 0;
    uint32_t exitCode = 0;
    std::string reason;
  };

  // Where a service's status lives, its lock, and who besides this user may
  // have written it.
  struct StatusPlace {
    std::string path;
    std::string lock;
    // Passed to ReadOwnJson as the second accepted owner of the status file.
    uint32_t owner = 0;
  };

  static bool RunsFromRoot() { return platform::EffectiveUserId() == 0; }

  std::string RecordPath(const std::string& name) const { return folder_ + "/" + name + ".json"; }
  std::string StatusPath(const std::string& name) const { return folder_ + "/" + name + ".status"; }
  std::string LockPath(const std::string& name) const { return folder_ + "/" + name + ".lock"; }
  std::string RunFolder(const std::string& name) const { return folder_ + "/" + name + ".run"; }

  StatusPlace RootPlace(const std::string& name) const {
    return {StatusPath(name), LockPath(name), platform::EffectiveUserId()};
  }
  StatusPlace AccountPlace(const std::string& name, uint32_t uid) const {
    return {RunFolder(name) + "/status", RunFolder(name) + "/lock", uid};
  }

  // A service of an account other than root reports in a folder of its own.
  StatusPlace PlaceOf(const std::string& name, const JsonValue& stored) const {
    platform::Account account;
    const std::string accountName = JsonValue::StringOr(stored.Find("account"));
    // Without an account, with one that can no longer be looked up, or with one whose uid is 0,
    // the status stays beside the record.
    if (accountName.empty() || !platform::ReadAccount(accountName, account) || account.uid == 0) return RootPlace(name);
    return AccountPlace(name, account.uid);
  }

  // The account's folder and lock, made over to it, with the lock held.
  bool PrepareAccountPlace(const StatusPlace& place, platform::FileLock& lock) const {
    platform::Account account;
    // A place carries just the uid, so the account is looked up by its number written as text.
    if (!platform::ReadAccount(std::to_string(place.owner), account)) return false;
    const std::string folder = place.path.substr(0, place.path.rfind('/'));
    if (!platform::MakeFolderForAccount(folder, account)) return false;
    if (!lock.Acquire(place.lock, 0600)) return false;
    // The lock file is created by this user, so it is handed over; otherwise the host could not
    // open it to report under its own account.
    return platform::GiveToAccount(place.lock, account);
  }

  bool ReadRecord(const std::string& name, JsonValue& stored) const {
    // The name is checked before it becomes part of a path.
    return IsKnownServiceName(name) && ReadOwnJson(RecordPath(name), stored);
  }

  // The reported state, or stopped when the process it names has ended (or
  // its id now belongs to another program).
  Live LiveStatus(const std::string& name, const JsonValue& stored) const {
    Live live;
    JsonValue status;
    const StatusPlace place = PlaceOf(name, stored);
    if (!ReadOwnJson(place.path, status, place.owner)) return live;
    live.state = static_cast<int>(NumberMember(status, "state"));
    live.pid = static_cast<int>(NumberMember(status, "pid"));
    if (live.state == kStateStopped) {
      const auto win32 = static_cast<uint32_t>(NumberMember(status, "win32ExitCode"));
      // A failed start reports 1066 with service exit code 1, which gives 1 here; any other win32
      // code is taken as it is.
      live.exitCode = win32 == kServiceSpecificError
                          ? static_cast<uint32_t>(NumberMember(status, "serviceExitCode"))
                          : win32;
      live.reason = JsonValue::StringOr(status.Find("reason"));
    }
    // A pending start has pid 0 until the launch returns, so it is believed without a process to
    // check.
    if (live.state == kStateStopped || live.pid == 0) return live;
    platform::ProcessEntry process;
    const JsonValue* command = stored.Find("command");
    // An account's own status could name any pid: only its own process counts.
    const bool ours = platform::ReadProcess(live.pid, process) && command != nullptr &&
                      !command->items.empty() && process.exe == command->items.front().text &&
                      (place.owner == platform::EffectiveUserId() || process.uid == place.owner);
    // A host that ended without reporting reads as a clean stop, with exit code 0 and no reason.
    if (!ours) live = Live{};
    return live;
  }

  // Takes no lock itself: Create, Start and Report each hold the one that covers `place` when they
  // call it.
  void WriteStatus(const StatusPlace& place, const HostStatus& status, int pid) const {
    JsonWriter writer{};
    writer.BeginObject(false);
    writer.Key("state").Int64(status.state);
    writer.Key("pid").Int64(pid);
    writer.Key("win32ExitCode").UInt64(status.win32ExitCode);
    writer.Key("serviceExitCode").UInt64(status.serviceExitCode);
    writer.Key("checkPoint").UInt64(status.checkPoint);
    writer.Key("waitHint").UInt64(status.waitHint);
    if (!status.reason.empty()) writer.KeyString("reason", status.reason);
    writer.EndObject();
    platform::ReplaceFileAtomically(place.path, writer.TakeText() + "\n");
  }

  std::string folder_;
};

}  // namespace

std::string StandInFolder() {
  const std::string root = platform::PlatformRoot();
  return root.empty() ? std::string("/var/lib/tarv/services") : root + "/services";
}

std::unique_ptr<ServiceManager> MakeStandInManager(const std::string& folder) {
  return std::make_unique<StandInManager>(folder);
}

void ReportStandInStatus(const std::string& name, const HostStatus& status) {
  // A fresh manager will do, since the object holds nothing but the folder's path.
  StandInManager(StandInFolder()).Report(name, status);
}

}  // namespace tarv::net
