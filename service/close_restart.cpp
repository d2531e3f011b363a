/*
 * Ends the tarv processes that run from one installation folder and later starts the remembered
 * ones again. CloseForUpdate walks the process list and appends worker entries and log lines to
 * the update store; RestartAfterUpdate reads that store, acts on each entry by the word before its
 * first bar, writes the log and deletes the store. The entry forms "service|", "account|" and
 * "system|" are a contract between the two steps, so writer and reader have to change together.
 * Both steps touch the store only under its lock. Command lines pass through LoggedArguments
 * before they reach the log.
 */
#include "service/close_restart.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/text.h"
#include "platform/clock.h"
#include "platform/files/file_lock.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "platform/network/local_socket.h"
#include "platform/processes/process.h"
#include "platform/processes/processes.h"
#include "platform/processes/root_only_path.h"
#include "service/close_window.h"
#include "service/service_manager.h"
#include "service/services.h"
#include "service/update_store.h"

namespace tarv::net {
namespace {

// Applies to each wait on its own. An instance that takes the stop message but ignores both it and
// SIGTERM has about 20 seconds before it is killed.
constexpr int kEndWaitMillis = 10'000;

// Null until SetSecretValueOf is called. Atomic, so that it may be set while another thread builds
// a log line.
std::atomic<SecretValue (*)(std::string_view)> secretValueOfOption{nullptr};
// A list counts for the restart step for an hour, in FILETIME units.
constexpr uint64_t kFreshFiletime = 36'000'000'000ULL;

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Asks the instance to stop (its stop message, then SIGTERM) and ends it when
// it is still there ten seconds later; false when this process may not.
bool EndInstance(const platform::ProcessEntry& process) {
  // The stop message, not the close message: the latter makes the instance note itself in the
  // update store, while here CloseForUpdate adds the entry. When the message cannot be delivered
  // there is no first wait, and SIGTERM follows at once.
  const bool asked = platform::SendLocalMessage(CloseSocketPath(process.uid, process.pid), kStopMessage);
  if (asked && platform::WaitForProcessEnd(process.pid, kEndWaitMillis)) return true;
  // The signal can also fail because the process ended in the meantime, which counts as success.
  if (!platform::AskProcessToEnd(process.pid)) return !platform::ProcessAlive(process.pid);
  if (platform::WaitForProcessEnd(process.pid, kEndWaitMillis)) return true;
  platform::KillProcess(process.pid);
  platform::WaitForProcessEnd(process.pid, kEndWaitMillis);
  return true;
}

// Splits milliseconds into seconds and nanoseconds: 1,700,000,000,250 becomes 1,700,000,000
// seconds and 250,000,000 nanoseconds.
uint64_t NowFiletime() {
  const int64_t millis = platform::NowUnixMillis();
  return platform::FiletimeFromUnix(millis / 1000, (millis % 1000) * 1'000'000);
}

// A store without a time stamp, or with one ahead of the clock, is not fresh. The limit itself is
// already too old: an age of exactly 36,000,000,000 units fails.
bool Fresh(const UpdateStore& store) {
  if (!store.written) return false;
  const uint64_t now = NowFiletime();
  return now >= *store.written && now - *store.written < kFreshFiletime;
}

// Starts a remembered program again as root, only when it is still the file
// that ran and root alone may change it and the folders above it. It starts
// in the working folder it ran in, so that a relative --store or @file names
// what it named before; in the program's folder when that one is gone.
std::string RestartProcess(const std::vector<std::string>& remembered, int& count) {
  // `remembered` holds the program, its working folder and then the arguments, as WorkerEntry lays
  // them out. It needs at least two elements, or begin() + 2 runs past the end; RestartAfterUpdate
  // checks that before the call.
  const std::string shown = LoggedArguments(JoinCommandLine({remembered.begin() + 2, remembered.end()}));
  const std::string& program = remembered[0];
  platform::FileInfo info;
  if (!platform::GetFileInfo(program, info) || !info.isRegular) return "not restarted, tarv is gone: " + shown;
  std::string resolved, offender;
  if (!platform::RootOnlyPath(program, resolved, offender)) {
    return "not restarted, " + offender + " may be changed by others than root: " + shown;
  }
  // The remembered program is the real path of a running process, so a different resolved path
  // means that some part of it has become a link since.
  if (resolved != program) return "not restarted, " + program + " is now a link: " + shown;
  std::vector<std::string> argv = {resolved};
  argv.insert(argv.end(), remembered.begin() + 2, remembered.end());
  platform::DetachedStart how;
  platform::FileInfo worked;
  how.folder = platform::GetFileInfo(remembered[1], worked) && worked.isDirectory ? remembered[1]
                                                                                  : resolved.substr(0, resolved.rfind('/'));
  int pid = 0;
  std::string error;
  if (!platform::StartDetached(argv, how, pid, &error)) return "restart failed (" + error + ")  " + shown;
  // Raised only after a successful start: RestartAfterUpdate compares the count before and after
  // to tell whether an entry failed.
  ++count;
  return "restarted  " + shown;
}

}  // namespace

bool StillRunning(int pid) { return !platform::ProcessEnding(pid); }

std::string ArgumentsOf(const std::vector<std::string>& args) { return JoinCommandLine(args); }

void SetSecretValueOf(SecretValue (*secretValueOf)(std::string_view option)) { secretValueOfOption = secretValueOf; }

// Splits the line, replaces secret values in place and joins it again. Each word is judged by the
// option before it, so the loop starts at the second word.
std::string LoggedArguments(const std::string& arguments) {
  SecretValue (*const secretValueOf)(std::string_view) = secretValueOfOption.load();
  std::vector<std::string> args = SplitCommandLine(arguments);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string option = ToLowerAscii(args[i - 1]);
    if (!option.starts_with("--")) continue;
    SecretValue secret = SecretValue::Whole;
    // Once a function is set it alone decides, even for a value that starts with "--". Without
    // one, the word after an option is hidden unless it looks like an option itself.
    if (secretValueOf != nullptr) {
      secret = secretValueOf(option);
    } else if (args[i].starts_with("--")) {
      secret = SecretValue::None;  // the next option, no value
    }
    if (secret == SecretValue::Whole) {
      // Replacing in place also matters for the next round: it sees the placeholder as the
      // preceding word, so a hidden value that began with "--" is not taken for an option.
      args[i] = kHiddenValue;
    } else if (secret == SecretValue::PullKey) {
      // address=KEY#thumbprint: the address and the pin stay readable.
      const size_t equals = args[i].find('=');
      // Searched from the equals sign on, so a "#" in the address is not taken for the pin.
      // "host=abc#12" becomes "host=(hidden)#12".
      const size_t pin = args[i].find('#', equals);
      if (equals != std::string::npos) {
        args[i] = args[i].substr(0, equals + 1) + kHiddenValue +
                  (pin == std::string::npos ? "" : args[i].substr(pin));
      }
    }
  }
  return JoinCommandLine(args);
}

// The blanks at both ends let the first and last word match, and those around the option keep
// "--server" from matching inside "--servers". Only the arguments are lowered, so `option` must be
// given in lower case.
bool HasOption(const std::string& arguments, const char* option) {
  std::string lowered = " ";
  for (char c : arguments) lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  lowered += ' ';
  return lowered.find(" " + std::string(option) + " ") != std::string::npos;
}

std::string FullPathOf(const std::string& path) { return platform::AbsolutePath(path); }

std::string ProcessUserSid(uint32_t uid) { return std::to_string(uid); }

std::string WorkerEntry(const platform::ProcessEntry& process) {
  const std::string sid = ProcessUserSid(process.uid);
  // An entry of another account only feeds a log line in the restart step, which does not start
  // it.
  if (sid != kSystemSid) return "account|" + sid + "|" + ArgumentsOf(process.args);
  // The order is fixed: RestartProcess reads the program at 0, the folder at 1 and the arguments
  // from 2 on. The arguments are kept unhidden, because the restart needs their real values.
  std::vector<std::string> remembered = {process.exe, process.folder};
  remembered.insert(remembered.end(), process.args.begin(), process.args.end());
  return "system|" + JoinCommandLine(remembered);
}

// Leaves `line` untouched when the manager or the service cannot be reached; CloseForUpdate logs
// the line only when it is not empty.
bool StopServiceLogged(const std::string& name, std::string& line) {
  ServiceManager& manager = ActiveServiceManager();
  ServiceRecord record;
  if (manager.Connect(false) != kServiceOk || manager.Query(name, record) != kServiceOk) return false;
  const bool accepted = manager.Stop(name) == kServiceOk;
  if (accepted) {
    // Stop only hands over the request, so the state is polled for up to 50 times 200 ms, about
    // ten seconds. The result tells whether the stop was accepted, not whether the service has
    // finished stopping.
    for (int round = 0; round < 50; ++round) {
      if (manager.Query(name, record) != kServiceOk || record.state == kStateStopped) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  line = "service " + name + (accepted ? " stopped" : " could not be stopped");
  return accepted;
}

// Sets `line` on every path, which RestartAfterUpdate relies on when it logs it unchecked. A
// service that is already running gives true and so counts as started.
bool StartServiceLogged(const std::string& name, std::string& line) {
  ServiceManager& manager = ActiveServiceManager();
  if (manager.Connect(false) != kServiceOk) {
    line = "service " + name + " not started, the service manager cannot be reached";
    return false;
  }
  ServiceRecord record;
  if (manager.Query(name, record) != kServiceOk) {
    line = "service " + name + " is gone";
    return false;
  }
  bool started = true;
  if (record.state == 0 || record.state == kStateStopped) {
    started = manager.Start(name) == kServiceOk;
    line = "service " + name + (started ? " started" : " would not start");
  } else {
    line = "service " + name + " was already running";
  }
  return started;
}

int CloseForUpdate(const std::string& folder, bool remember) {
  // Running programs show their real path: a folder given through a link
  // (/opt/tarv -> /opt/tarv-1.7.3) is compared as what it names.
  std::string exe = FullPathOf(folder + "/" + kProgramFileName);
  platform::ResolvedPath(exe, exe);
  std::vector<std::string> log;
  std::vector<std::string> workers;
  std::vector<platform::ProcessEntry> processes;
  if (!platform::ListProcesses(processes)) return 0;
  const int self = platform::CurrentProcessId();
  const bool system = platform::EffectiveUserId() == 0;
  int count = 0;
  for (const platform::ProcessEntry& process : processes) {
    if (process.pid == self) continue;
    // The name from the process list stands in when the program path cannot be read, so that such
    // an instance is at least logged.
    const std::string file = process.exe.empty() ? process.name : BaseName(process.exe);
    if (file != kProgramFileName) continue;
    // One that ended while it was read is no instance any more.
    if (process.exe.empty() && !StillRunning(process.pid)) continue;
    // Another user's instance is beyond this process: its program cannot be
    // read, and it may not be ended.
    if (process.exe.empty() || (!system && process.uid != platform::EffectiveUserId())) {
      log.push_back("pid " + std::to_string(process.pid) + ": cannot open");
      continue;
    }
    // A tarv from another installation folder is left running.
    if (process.exe != exe) continue;
    const std::string args = ArgumentsOf(process.args);
    const bool service = HasOption(args, "--service");
    // Only workers are remembered. Any other instance, such as a settings screen, is closed and
    // logged but not started again.
    const bool worker = service || HasOption(args, "--agent") || HasOption(args, "--server");
    if (service) {
      const std::string name = HasOption(args, "--agent") ? kAgentServiceName : kServerServiceName;
      std::string line;
      StopServiceLogged(name, line);
      if (!line.empty()) log.push_back(line);
      // Remembered even when the stop was refused; the restart step then finds the service running
      // and says so.
      if (remember) workers.push_back("service|" + name);
    } else {
      if (remember && worker) workers.push_back(WorkerEntry(process));
      EndInstance(process);
      log.push_back("pid " + std::to_string(process.pid) + " closed  " + (worker ? "worker  " : "") +
                    LoggedArguments(args));
    }
    // Matters most for a service, whose process may outlast the state its manager reports. For
    // other instances EndInstance has usually waited already.
    platform::WaitForProcessEnd(process.pid, kEndWaitMillis);
    ++count;
  }
  if (log.empty()) log.push_back("nothing was running from " + exe);
  // Locked only after the instances have ended: one that closes may need this same lock in
  // NoteSelfForRestart, and would wait for it in vain while this step waits for its end.
  platform::FileLock lock;
  if (!LockUpdateStore(lock)) return count;
  if (!remember) {
    DeleteUpdateStore();
    return count;
  }
  // Added to what the store holds, not written over it, since instances may have noted themselves
  // there while they closed.
  UpdateStore store = ReadUpdateStore();
  store.workers.insert(store.workers.end(), workers.begin(), workers.end());
  store.log.insert(store.log.end(), log.begin(), log.end());
  WriteUpdateStore(std::move(store));
  return count;
}

int RestartAfterUpdate(const std::string& /*folder*/, std::vector<std::string>* notStarted) {
  platform::FileLock lock;
  const bool locked = LockUpdateStore(lock);
  // Without the lock the store counts as empty: nothing is started, and the store is not deleted
  // below.
  UpdateStore store = locked ? ReadUpdateStore() : UpdateStore{};
  // Starts from the close step's lines, so that the last update's log tells both halves.
  std::vector<std::string> log = store.log;
  int count = 0;
  if (store.workers.empty()) {
    log.push_back("nothing to restart");
  } else if (!Fresh(store)) {
    log.push_back("ignored a list left behind by an earlier installation");
    log.push_back("nothing to restart");
  } else {
    const bool asRoot = platform::EffectiveUserId() == 0;
    for (const std::string& entry : store.workers) {
      size_t bar = entry.find('|');
      if (entry.empty() || bar == std::string::npos) continue;
      const std::string kind = entry.substr(0, bar);
      const std::string rest = entry.substr(bar + 1);
      const int before = count;
      if (kind == "service") {
        std::string line;
        if (StartServiceLogged(rest, line)) ++count;
        log.push_back(line);
      } else if (kind == "account") {
        log.push_back("not restarted, runs under its own account: " + LoggedArguments(rest));
      } else if (kind == "system") {
        const std::vector<std::string> remembered = SplitCommandLine(rest);
        // RestartProcess and the line below both skip two elements, so a shorter entry is dropped
        // here.
        if (remembered.size() < 2) continue;
        log.push_back(asRoot ? RestartProcess(remembered, count)
                               : "not restarted, this step does not run as root: " +
                                     LoggedArguments(JoinCommandLine({remembered.begin() + 2, remembered.end()})));
      } else {
        continue;
      }
      // log.back() is this entry's own line, because each branch that gets here has just added
      // one; entries that add none leave the round earlier.
      if (count == before && notStarted != nullptr) notStarted->push_back(log.back());
    }
  }
  WriteLastUpdate(log);
  // Deleted only after the log is written, since the store carries the close step's lines. A stale
  // list goes too, so the next update does not meet it again.
  if (locked) DeleteUpdateStore();
  return count;
}

}  // namespace tarv::net
