/*
 * Runs the one listening session of the process. StartEtw creates and opens the feed, then starts
 * a thread that hands each event to EtwEventCallback, which counts it, builds its line and calls
 * the owner's callback. StopEtw clears the running flag, wakes the reader, waits for its thread
 * and then releases the feed. All of them work on one shared state, whose mutex guards the
 * options, fields and counters.
 */
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <thread>

#include "core/files.h"
#include "forward/etw.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/stand_ins/event_feed.h"

namespace tarv::net {
namespace {

struct EtwState {
  EtwOptions options;
  // Atomic because StopEtw and EtwEventCallback use it without holding the mutex.
  std::atomic<bool> running{false};
  bool session = false;  // the feed exists
  platform::EventFeed feed;
  std::thread thread;
  std::vector<std::string> fields;
  std::mutex mutex;
  uint64_t events = 0;
  int64_t since = 0;
};

// Built on first use. Its thread must be joined or detached by StopEtw before the process destroys
// the state, since destroying a joinable std::thread ends the program.
EtwState& Etw() {
  static EtwState state;
  return state;
}

std::string SessionName(const EtwOptions& options) {
  return options.sessionName.empty() ? "Tarv" : options.sessionName;
}

void ProcessTrace() {
  EtwState& state = Etw();
  // An exception that left the thread's function would call std::terminate and take the whole
  // process down.
  try {
    state.feed.Run([](std::string_view event) { EtwEventCallback(event); });
  } catch (...) {
    // A callback that throws ends the reading; the session stays until
    // StopEtw, as a trace whose consumer failed does.
  }
}

}  // namespace

std::string EtwFeedPath(const std::string& sessionName) {
  return platform::ProgramDataFolder() + "/etw/" + SafeNamePart(sessionName) + ".events";
}

bool StartEtw(const EtwOptions& options, std::string& error) {
  EtwState& state = Etw();
  std::lock_guard<std::mutex> hold(state.mutex);
  // Checked before anything is changed, so a refused second start leaves the running session's
  // options and counters as they were.
  if (state.running.load()) {
    error = "an ETW session is already running";
    return false;
  }
  state.options = options;
  state.fields = EtwDefaultFields();
  state.events = 0;
  state.since = platform::NowUnix();
  const std::string path = EtwFeedPath(SessionName(options));
  CreateDirectories(platform::ProgramDataFolder() + "/etw");
  // Creating the feed removes one that an earlier process left behind.
  if (int failed = state.feed.Create(path); failed != 0) {
    error = failed == EACCES || failed == EPERM
                ? "the event feed needs a folder this account may write; run this as root"
                : "the ETW session could not be started (error " + std::to_string(failed) + ")";
    return false;
  }
  state.session = true;
  if (int failed = state.feed.Open(); failed != 0) {
    state.feed.Release();
    state.session = false;
    error = "the ETW session could not be opened (error " + std::to_string(failed) + ")";
    return false;
  }
  // Set before the thread exists, because EtwEventCallback drops every event that comes while the
  // flag is false.
  state.running.store(true);
  try {
    state.thread = std::thread(ProcessTrace);
  } catch (const std::exception&) {
    // No thread could be made, so the flag and the feed are put back and a later start finds
    // nothing running.
    state.running.store(false);
    state.feed.Release();
    state.session = false;
    error = "the ETW session could not be opened (error " + std::to_string(EAGAIN) + ")";
    return false;
  }
  return true;
}

void StopEtw() {
  EtwState& state = Etw();
  // The exchange lets just one caller through; a second or concurrent stop returns here.
  if (!state.running.exchange(false)) return;
  state.feed.Wake();
  if (state.thread.joinable()) {
    // Stopped from a line's own callback: that thread ends on its own.
    if (state.thread.get_id() == std::this_thread::get_id()) {
      state.thread.detach();
    } else {
      state.thread.join();
    }
  }
  // Taken only after the join: the reading thread locks the same mutex for each event, and waiting
  // for it with the lock held could deadlock.
  std::lock_guard<std::mutex> hold(state.mutex);
  if (state.session) state.feed.Release();
  state.session = false;
}

void EtwEventCallback(std::string_view event) {
  EtwState& state = Etw();
  if (!state.running.load()) return;
  const EtwProperties properties = EtwEventProperties(event);
  // An event without a usable property is neither counted nor passed on.
  if (properties.empty()) return;
  std::function<void(const std::string&)> onLine;
  std::vector<std::string> fields;
  {
    // The callback and fields are copied so that the line is built and delivered after the lock is
    // released. A callback may then call EtwCountersNow, which takes the same mutex.
    std::lock_guard<std::mutex> hold(state.mutex);
    ++state.events;
    onLine = state.options.onLine;
    fields = state.fields;
  }
  if (onLine) onLine(EtwW3cLine(properties, fields));
}

EtwCounters EtwCountersNow() {
  EtwState& state = Etw();
  std::lock_guard<std::mutex> hold(state.mutex);
  return EtwCounters{state.running.load(), state.events, state.since};
}

}  // namespace tarv::net
