/*
 * Receives SIGTERM and SIGINT synchronously through sigwait instead of handlers; both must already
 * be blocked in every thread, or their default action can end the process first.
 */
#include "platform/processes/stop_signal.h"

#include <pthread.h>
#include <signal.h>

namespace tarv::platform {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void UnblockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int WaitForStopSignal() {
  const sigset_t set = StopSignals();
  int signal = 0;
  // sigwait returns an error number, zero on success, so this retries until a signal is taken.
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

bool IsTerminateSignal(int signal) { return signal == SIGTERM; }

}  // namespace tarv::platform
