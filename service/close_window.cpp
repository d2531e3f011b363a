/*
 * Lets a running tarv be asked to stop through a local socket, and asks others the same way. A
 * listener thread turns an accepted message into the terminate signal that the main thread waits
 * for, so messages and outside signals end the same wait. StartCloseWindow comes first and
 * WaitForCloseRequest after it; the latter also takes the thread and the socket down. During an
 * installation a closing instance can add itself to the update store, from which the restart step
 * starts workers again.
 */
#include "service/close_window.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/env.h"
#include "platform/files/file_lock.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "platform/network/local_socket.h"
#include "platform/processes/processes.h"
#include "platform/processes/stop_signal.h"
#include "service/close_restart.h"
#include "service/update_store.h"

namespace tarv::net {
namespace {

// CloseSocketPath builds names from these two and IsCloseSocketName recognises them: process 4711
// listens on "close-4711.sock".
constexpr char kSocketPrefix[] = "close-";
constexpr char kSocketSuffix[] = ".sock";

// The mutex guards setting up and taking down. The listener thread must not take it, because
// WaitForCloseRequest holds it while it joins that thread.
struct CloseWindow {
  std::mutex mutex;
  std::thread thread;
  platform::LocalListener listener;
  // Set before the window turns a message into the stop signal, so that the
  // waiting thread tells its own request from a SIGTERM sent from outside.
  std::atomic<bool> messageSeen{false};
};

// Lives until the program exits. Destroying a std::thread that was not joined ends the program
// abruptly, so a started window needs its WaitForCloseRequest.
CloseWindow& Window() {
  static CloseWindow window;
  return window;
}

void CloseWindowThread() {
  CloseWindow& window = Window();
  std::string message;
  while (window.listener.Next(message)) {
    // An unknown message is ignored and the thread keeps listening.
    if (message != kStopMessage && message != kCloseMessage) continue;
    // Noted here because WaitForCloseRequest leaves out its own note once messageSeen is set.
    if (message == kCloseMessage) NoteSelfForRestart();
    window.messageSeen.store(true);
    // The main thread waits for the stop signals; this wakes it the same way.
    platform::AskProcessToEnd(platform::CurrentProcessId());
    return;
  }
}

// Tries the installer's lock without waiting: only a timeout means that someone holds it, and any
// other failure counts as no installation. A missing lock file is answered before the probe.
bool InstallationRunning() {
  const std::string path = InstallerLockPath();
  platform::FileInfo info;
  if (!platform::GetFileInfo(path, info, false) || !info.isRegular) return false;
  platform::FileLock probe;
  std::string error;
  return !probe.AcquireWithin(path, 0, 0600, &error) && error == "timeout";
}

bool IsCloseSocketName(const std::string& name) {
  return name.starts_with(kSocketPrefix) && name.ends_with(kSocketSuffix);
}

}  // namespace

std::string CloseSocketPath(uint32_t uid, int pid) {
  return platform::RuntimeFolderOf(uid) + "/" + kSocketPrefix + std::to_string(pid) + kSocketSuffix;
}

std::string InstallerLockPath() { return platform::PlatformRoot() + "/run/lock/tarv-installer.lock"; }

void StartCloseWindow() {
  CloseWindow& window = Window();
  std::lock_guard<std::mutex> hold(window.mutex);
  if (window.thread.joinable()) return;
  // Before the thread is made, because a new thread inherits the signal mask; otherwise a stop
  // signal could be delivered to the listener thread instead of the waiting one.
  platform::BlockStopSignals();
  // Cleared for a window opened again after an earlier wait, which would otherwise take an outside
  // SIGTERM for its own request.
  window.messageSeen.store(false);
  const std::string folder = platform::RuntimeFolder();
  // Without a socket no message can arrive; the stop signals still end the wait.
  if (folder.empty() ||
      !window.listener.Listen(CloseSocketPath(platform::EffectiveUserId(), platform::CurrentProcessId()))) {
    return;
  }
  window.thread = std::thread(CloseWindowThread);
}

void WaitForCloseRequest() {
  CloseWindow& window = Window();
  const int signal = platform::WaitForStopSignal();
  // A SIGTERM that no message of ours sent: the session ends, or an
  // installer closes the program.
  if (platform::IsTerminateSignal(signal) && !window.messageSeen.load()) NoteSelfForRestart();
  std::lock_guard<std::mutex> hold(window.mutex);
  // Wake ends the listener's wait, then the thread is joined, and only then is the socket closed,
  // so the thread never uses a closed listener. Without a thread the join is skipped.
  window.listener.Wake();
  if (window.thread.joinable()) window.thread.join();
  window.listener.Close();
}

std::string RuntimeFolderProblem() {
  const uint32_t uid = platform::EffectiveUserId();
  const std::string folder = platform::RuntimeFolderOf(uid);
  platform::FileOwnerMode owner;
  std::string error;
  if (platform::ReadFolderOwner(folder, owner, &error)) {
    // Our own folder with wider rights is narrowed when it is next used.
    if (owner.owner == uid) return {};
    char mode[8];
    // In octal with at least four digits, as chmod takes it: 0755, or 1777 for a folder like /tmp.
    std::snprintf(mode, sizeof mode, "%04o", owner.mode);
    return folder + " belongs to user " + std::to_string(owner.owner) + " with mode " + mode +
           ", not to this user: remove it, then start Tarv again";
  }
  // A missing folder is no problem.
  if (error == "notFound") return {};
  return folder + " is no folder this user owns (" + error + "): remove it, then start Tarv again";
}

int AskRunningToStop() {
  // Checked first, so that no message goes to sockets in a folder that belongs to another user.
  if (!RuntimeFolderProblem().empty()) return 0;
  const std::string folder = platform::RuntimeFolderOf(platform::EffectiveUserId());
  std::vector<platform::DirEntry> entries;
  if (!platform::ListDirectory(folder, entries)) return 0;
  int asked = 0;
  for (const platform::DirEntry& entry : entries) {
    if (!IsCloseSocketName(entry.name)) continue;
    // Only delivered messages count; a socket file whose process is gone adds nothing.
    if (platform::SendLocalMessage(folder + "/" + entry.name, kStopMessage)) ++asked;
  }
  return asked;
}

// Does its best and reports nothing: when a step fails, the instance closes without being noted.
void NoteSelfForRestart() {
  if (!InstallationRunning()) return;
  platform::ProcessEntry self;
  if (!platform::ReadProcess(platform::CurrentProcessId(), self)) return;
  const std::string args = ArgumentsOf(self.args);
  if (args.empty()) return;
  platform::FileLock lock;
  if (!LockUpdateStore(lock)) return;
  // Read, extended and written under one lock, so that instances closing at the same time do not
  // lose each other's entries.
  UpdateStore store = ReadUpdateStore();
  store.workers.push_back(WorkerEntry(self));
  store.log.push_back("asked to close during an installation, noted for restart  " + LoggedArguments(args));
  WriteUpdateStore(std::move(store));
}

}  // namespace tarv::net
